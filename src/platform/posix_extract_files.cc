#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/extract_files.h"

namespace sfx::platform {
namespace {

std::string hostReason() { return std::strerror(errno); }

}  // namespace

bool identityOf(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputDirectory OutputDirectory::openDestination(const std::filesystem::path& path, std::string& reason) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) reason = error ? error.message() : hostReason();
    return OutputDirectory(fd);
}

OutputDirectory OutputDirectory::child(const std::string& name, std::string& reason) const {
    // Made first, then opened without following: a link put there meanwhile is refused.
    if (mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
        reason = "cannot make the directory '" + name + "': " + hostReason();
        return OutputDirectory();
    }
    int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            reason = "'" + name + "' is a symbolic link, which is not followed";
        else
            reason = "cannot open the directory '" + name + "': " + hostReason();
    }
    return OutputDirectory(fd);
}

bool OutputDirectory::holds(const std::string& name) const {
    struct stat st;
    return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlinkat(directory_, temporary_.c_str(), 0);
    temporary_.clear();
}

bool PendingFile::create(const OutputDirectory& directory, const std::string& name, std::string& reason) {
    static std::atomic<unsigned> counter{0};
    directory_ = directory.fd_;
    name_ = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = "." + name + ".sfx-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = openat(directory_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = temporary;
            return true;
        }
        if (errno != EEXIST) break;
    }
    reason = "cannot create a file beside '" + name + "': " + hostReason();
    return false;
}

bool PendingFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t put = ::write(fd_, at, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            reason_ = hostReason();
            return false;
        }
        at += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

Commit PendingFile::commit(bool overwrite, const std::set<FileIdentity>& protectedFiles, std::string& reason) {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        reason = hostReason();
        discard();
        return Commit::Failed;
    }
    struct stat st;
    if (fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!overwrite) {
            discard();
            return Commit::Exists;
        }
        if (S_ISDIR(st.st_mode)) {
            reason = "a directory stands at its name";
            discard();
            return Commit::Failed;
        }
        if (protectedFiles.count({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)})) {
            reason = "it would replace a volume being extracted";
            discard();
            return Commit::Failed;
        }
    }
    // A rename never writes through what stands at the name: a link, a FIFO or a hard
    // link to another name's bytes is replaced, and the other names keep theirs.
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (renameat2(directory_, temporary_.c_str(), directory_, name_.c_str(), flags) != 0) {
        const bool exists = errno == EEXIST;
        reason = hostReason();
        discard();
        return exists ? Commit::Exists : Commit::Failed;
    }
    temporary_.clear();
    return Commit::Done;
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace sfx::platform
