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

private:
    std::filesystem::path path_;
    std::set<platform::FileIdentity> protectedFiles_;
    platform::OutputDirectory destination_;
};

}  // namespace sfx::extract
