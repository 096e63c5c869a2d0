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

class OutputDirectory {
public:
    OutputDirectory() = default;
    ~OutputDirectory();
    OutputDirectory(OutputDirectory&& other) noexcept;
    OutputDirectory& operator=(OutputDirectory&& other) noexcept;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    bool valid() const { return fd_ >= 0; }

    // The destination itself, made with its parents when missing; the user named it,
    // so a link there is followed.
    static OutputDirectory openDestination(const std::filesystem::path& path, std::string& reason);
    // The directory `name` inside this one, made when missing. A link there is not
    // followed: the result is invalid, with the reason.
    OutputDirectory child(const std::string& name, std::string& reason) const;
    // Whether anything at all, a dangling link included, stands at `name`.
    bool holds(const std::string& name) const;

private:
    friend class PendingFile;
    OutputDirectory(int fd, std::shared_ptr<Staging> staging) : fd_(fd), staging_(std::move(staging)) {}
    int fd_ = -1;
    std::shared_ptr<Staging> staging_;  // the destination's private directory, made when first needed
};

enum class Commit { Done, Exists, Failed };

class PendingFile {
public:
    PendingFile() = default;
    // A file not committed is removed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A new file with no name in `directory`, to become `name`.
    bool create(const OutputDirectory& directory, const std::string& name, std::string& reason);
    // All of `bytes`, behind what was written before.
    bool write(std::span<const std::uint8_t> bytes);
    // Closes the file and gives it its name: over what stands there when `overwrite`
    // (a directory and any of `protectedFiles` excepted), else only where nothing does.
    Commit commit(bool overwrite, const std::set<FileIdentity>& protectedFiles, std::string& reason);
    // The host's reason for the latest failed write.
    const std::string& reason() const { return reason_; }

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
};

// Tests take the way of hosts without nameless files (O_TMPFILE) with false.
void useNamelessFiles(bool use);

// Whether standard error is a terminal: a progress bar is drawn only there.
bool standardErrorIsTerminal();

}  // namespace sfx::platform
