// The file system's tree below a destination the user names: directories opened one
// component at a time without following a link, and each file written under a
// temporary name and renamed into place, never over the volumes being read.
#pragma once

#include <filesystem>
#include <set>

#include "extract/output_tree.h"
#include "platform/extract_files.h"

namespace sfx::extract {

class FileTree : public OutputTree {
public:
    FileTree(std::filesystem::path destination, std::set<platform::FileIdentity> protectedFiles)
        : path_(std::move(destination)), protectedFiles_(std::move(protectedFiles)) {}

    bool open(std::string& reason) override;
    std::unique_ptr<TreeFile> place(const std::vector<std::string>& components, std::string& reason) override;
    std::optional<std::uint64_t> freeSpace() const override;
    bool makeDirectory(const std::vector<std::string>& components, std::string& reason) override;
    bool setDirectoryAttributes(const std::vector<std::string>& components, std::uint32_t mode,
                                const volume::Timestamp& mtime, std::string& reason) override;
    platform::Commit makeSymbolicLink(const std::vector<std::string>& components, const std::string& target,
                                      const volume::Timestamp& mtime, bool overwrite, std::string& reason) override;
    platform::Commit makeHardLink(const std::vector<std::string>& components, const std::vector<std::string>& existing,
                                  bool overwrite, std::string& reason) override;

private:
    // The directories of the first `count` components, each below the one before.
    bool chainTo(const std::vector<std::string>& components, std::size_t count,
                 std::vector<platform::OutputDirectory>& chain, std::string& reason) const;

    std::filesystem::path path_;
    std::set<platform::FileIdentity> protectedFiles_;
    platform::OutputDirectory destination_;
};

}  // namespace sfx::extract
