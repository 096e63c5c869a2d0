// The file system's tree below a destination the user names: directories opened one
// component at a time without following a link, and each file written under a
// temporary name and renamed into place, never over the volumes being read.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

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
    using Directory = std::shared_ptr<const platform::OutputDirectory>;
    // The directory of the first `count` components, each below the one before, none
    // followed as a link; null, with the reason, when one cannot be made or used.
    Directory directoryAt(const std::vector<std::string>& components, std::size_t count, std::string& reason);

    std::filesystem::path path_;
    std::set<platform::FileIdentity> protectedFiles_;
    Directory destination_;
    // The directories opened so far, each under its parent and its name, held open as
    // the stub holds its own: the files of a group are created in one directory
    // without walking its path again. Bounded, so that a tree of many directories
    // does not run out of handles.
    std::mutex openedMutex_;
    std::map<std::pair<const platform::OutputDirectory*, std::string>, Directory> opened_;
};

}  // namespace sfx::extract
