// The files that sfx extract writes, below a destination the user names: directories
// opened one component at a time without following a link, and each file written
// without a name (O_TMPFILE) and linked into place only when it is whole and verified,
// so that a damaged file never stands under its name and nothing at the name (a link,
// a FIFO, another name's hard link) is ever written through. No record can name a
// file on its way: where the host has no nameless files, the temporaries lie in a
// private directory of the destination whose name mixes the cases, which no stored
// name, upper-cased or lowered, can.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace sfx::platform {

class Staging;

// Device and inode: the volumes being read, which no file may replace.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
// Nothing when `path` cannot be looked at.
bool identityOf(const std::filesystem::path& path, FileIdentity& identity);

enum class Commit { Done, Exists, Failed };

class OutputDirectory {
public:
    OutputDirectory() = default;
    ~OutputDirectory();
    OutputDirectory(OutputDirectory&& other) noexcept;
    OutputDirectory& operator=(OutputDirectory&& other) noexcept;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Whether this run made it (the destination, or a directory below it).
    bool made() const { return made_; }

    // The destination itself, made with its parents when missing; the user named it,
    // so a link there is followed.
    static OutputDirectory openDestination(const std::filesystem::path& path, std::string& reason);
    // The directory `name` inside this one, made when missing. A link there is not
    // followed: the result is invalid, with the reason.
    OutputDirectory child(const std::string& name, std::string& reason) const;
    // Whether anything at all, a dangling link included, stands at `name`.
    bool holds(const std::string& name) const;
    // The bytes free for an unprivileged user on its file system; false when the host
    // cannot tell.
    bool freeBytes(std::uint64_t& bytes) const;

    // The tree's metadata, as the extension block keeps it. A time is seconds and
    // nanoseconds since 1970.
    // This directory's own permission bits and mtime.
    bool setAttributes(std::uint32_t mode, std::int64_t seconds, std::uint32_t nanoseconds, std::string& reason) const;
    // A symbolic link `name` to `target`, over a file or link there when `overwrite`;
    // its own mtime set, not its target's.
    Commit makeSymbolicLink(const std::string& name, const std::string& target, std::int64_t seconds,
                            std::uint32_t nanoseconds, bool overwrite, std::string& reason) const;
    // `name` as another name of the file `existing` in `from`, over a file or link
    // there when `overwrite`.
    Commit makeHardLink(const std::string& name, const OutputDirectory& from, const std::string& existing,
                        bool overwrite, std::string& reason) const;

private:
    friend class PendingFile;
    OutputDirectory(int fd, std::shared_ptr<Staging> staging, bool made)
        : fd_(fd), made_(made), staging_(std::move(staging)) {}
    int fd_ = -1;
    bool made_ = false;
    std::shared_ptr<Staging> staging_;  // the destination's private directory, made when first needed
};

class PendingFile {
public:
    PendingFile() = default;
    // A file not committed is removed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A new file with no name in `directory`, to become `name`, with the permission
    // bits `mode` less the umask.
    bool create(const OutputDirectory& directory, const std::string& name, std::uint32_t mode, std::string& reason);
    // All of `bytes`, behind what was written before.
    bool write(std::span<const std::uint8_t> bytes);
    // The mtime that the file keeps, once it is written whole, and the permission bits
    // where given.
    bool setAttributes(std::optional<std::uint32_t> mode, std::int64_t seconds, std::uint32_t nanoseconds);
    // Closes the file and gives it its name: over what stands there when `overwrite`
    // (a directory and any of `protectedFiles` excepted), else only where nothing does.
    Commit commit(bool overwrite, const std::set<FileIdentity>& protectedFiles, std::string& reason);
    // The host's reason for the latest failed write.
    const std::string& reason() const { return reason_; }
    // Whether the latest failed write found the disk or the quota full.
    bool outOfSpace() const { return outOfSpace_; }

private:
    void discard();

    // Links the nameless file at `name` in the directory `into`; the host's errno when not.
    bool link(int into, const char* name);

    int directory_ = -1;  // borrowed from the OutputDirectory, which outlives this file
    int fd_ = -1;
    std::shared_ptr<Staging> staging_;
    std::string name_;
    std::string temporary_;  // in the private directory, when the file was made with a name
    int registration_ = -1;  // of the temporary, removed if a signal ends the run
    std::string reason_;
    bool outOfSpace_ = false;
};

// The longest path the host takes, its terminating NUL included: a file whose path
// below the destination would pass it is refused, as the stub refuses it.
constexpr std::size_t HOST_PATH_LIMIT = 4096;

// Tests take the way of hosts without nameless files (O_TMPFILE) with false.
void useNamelessFiles(bool use);

// The process's umask, which it keeps.
std::uint32_t currentUmask();

// Whether standard error is a terminal: a progress bar is drawn only there.
bool standardErrorIsTerminal();

}  // namespace sfx::platform
