// Where sfx extract writes: the tree below the destination. The engine asks it for a
// file at a path of components and writes the file through what it gives; the tool's
// tree is the file system's (file_tree.h), and a test or a fuzz target may give one
// held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/extract_files.h"
#include "volume/extension_layout.h"

namespace sfx::extract {

// One file on its way to its name: created, written, then committed or dropped.
class TreeFile {
public:
    virtual ~TreeFile() = default;
    // Whether anything at all stands at its name.
    virtual bool exists() const = 0;
    // Made with the permission bits `mode`, less what the umask takes (or what a
    // default ACL of its directory gives), as cp and tar make theirs.
    virtual bool create(std::uint32_t mode, std::string& reason) = 0;
    // All of `bytes`, behind what was written before.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // Gives the file its name: over what stands there when `overwrite`, else only where
    // nothing does. A file not committed leaves nothing behind.
    virtual platform::Commit commit(bool overwrite, std::string& reason) = 0;
    // The reason for the latest failed write.
    virtual const std::string& reason() const = 0;
    // Whether the latest failed write found no space left: the run stops there.
    virtual bool outOfSpace() const { return false; }
    // Once written whole, before its commit: the mtime it keeps, and the permission bits
    // when the ones it was made with will not do (tar's -p, which no umask narrows).
    // A tree that keeps no metadata takes them as kept.
    virtual bool setAttributes(std::optional<std::uint32_t> /*mode*/, const volume::Timestamp& /*mtime*/) {
        return true;
    }
};

class OutputTree {
public:
    virtual ~OutputTree() = default;
    // Makes the destination ready; false with the reason when it cannot be used.
    virtual bool open(std::string& reason) = 0;
    // The file at `components` below the destination, the last its own name, with the
    // directories before it made where missing. Null, with the reason, when one of them
    // cannot be made or used.
    virtual std::unique_ptr<TreeFile> place(const std::vector<std::string>& components, std::string& reason) = 0;
    // Once open: the bytes that may still be written below the destination, when the
    // tree can tell.
    virtual std::optional<std::uint64_t> freeSpace() const { return std::nullopt; }

    // What the extension block gives back beside the files, each at a path of
    // components below the destination (none: the destination itself), made through
    // directories that are not links. A tree that keeps no metadata takes all as done.
    virtual bool makeDirectory(const std::vector<std::string>& /*components*/, std::string& /*reason*/) { return true; }
    virtual bool setDirectoryAttributes(const std::vector<std::string>& /*components*/, std::uint32_t /*mode*/,
                                        const volume::Timestamp& /*mtime*/, std::string& /*reason*/) {
        return true;
    }
    virtual platform::Commit makeSymbolicLink(const std::vector<std::string>& /*components*/,
                                              const std::string& /*target*/, const volume::Timestamp& /*mtime*/,
                                              bool /*overwrite*/, std::string& /*reason*/) {
        return platform::Commit::Done;
    }
    // `components` as another name of the file at `existing`.
    virtual platform::Commit makeHardLink(const std::vector<std::string>& /*components*/,
                                          const std::vector<std::string>& /*existing*/, bool /*overwrite*/,
                                          std::string& /*reason*/) {
        return platform::Commit::Done;
    }
};

}  // namespace sfx::extract
