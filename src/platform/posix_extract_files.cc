#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/temporary_names.h"
#include "platform/extract_files.h"
#include "platform/interrupt_cleanup.h"

namespace sfx::platform {
namespace {

std::string hostReason() { return std::strerror(errno); }

std::atomic<bool> namelessFiles{true};
std::atomic<bool> linkByProc{false};  // the host refuses a link by the descriptor alone

// Hosts without nameless files answer O_TMPFILE so: an old kernel takes it for
// O_DIRECTORY, a file system that lacks it says so.
bool lacksNamelessFiles(int error) { return error == EISDIR || error == EOPNOTSUPP || error == EINVAL; }

}  // namespace

// The destination's private directory (mode 0700), made when a file must first be
// given a name of its own: one written on a host without nameless files, or one linked
// there on its way over an existing file. Its name mixes upper and lower case, which
// no stored name can after the stub's upper-casing, nor after --lower-case; nor is any
// name of it longer than a few bytes, whatever the length of the file's own.
class Staging {
public:
    explicit Staging(int destinationFd) : root_(fcntl(destinationFd, F_DUPFD_CLOEXEC, 0)) {}
    ~Staging() {
        if (fd_ >= 0) {
            ::close(fd_);
            unlinkat(root_, name_.c_str(), AT_REMOVEDIR);
            forgetRemoval(registration_);
        }
        if (root_ >= 0) ::close(root_);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // The open private directory, or -1 with the reason.
    int fd(std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ >= 0) return fd_;
        for (int attempt = 0; attempt < 100 && root_ >= 0; ++attempt) {
            std::string name =
                std::string(common::TEMPORARY_PREFIX) + std::to_string(getpid()) + "-" + std::to_string(attempt);
            const int registration = registerRemoval(root_, name.c_str(), true);
            if (mkdirat(root_, name.c_str(), 0700) != 0) {
                const int error = errno;
                forgetRemoval(registration);
                if (error == EEXIST) continue;
                errno = error;
                break;
            }
            fd_ = openat(root_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ < 0) {
                const int error = errno;
                unlinkat(root_, name.c_str(), AT_REMOVEDIR);
                forgetRemoval(registration);
                errno = error;
                break;
            }
            name_ = std::move(name);
            registration_ = registration;
            return fd_;
        }
        reason = "cannot make a private directory for temporary files: " + hostReason();
        return -1;
    }
    std::string nextName() { return "f" + std::to_string(counter_++); }

private:
    std::mutex mutex_;
    int root_;
    int fd_ = -1;
    std::string name_;
    int registration_ = -1;
    std::atomic<unsigned> counter_{0};
};

void useNamelessFiles(bool use) { namelessFiles = use; }

bool identityOf(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), made_(other.made_), staging_(std::move(other.staging_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        made_ = other.made_;
        staging_ = std::move(other.staging_);
    }
    return *this;
}

OutputDirectory OutputDirectory::openDestination(const std::filesystem::path& path, std::string& reason) {
    std::error_code error;
    const bool made = std::filesystem::create_directories(path, error);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = error ? error.message() : hostReason();
        // A link that leads nowhere: "File exists" would not say why.
        std::error_code ignored;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)) &&
            !std::filesystem::exists(path, ignored))
            reason = "it is a symbolic link to '" + std::filesystem::read_symlink(path, ignored).string() +
                     "', which does not exist";
        return OutputDirectory();
    }
    return OutputDirectory(fd, std::make_shared<Staging>(fd), made);
}

OutputDirectory OutputDirectory::child(const std::string& name, std::string& reason) const {
    // Made first, then opened without following: a link put there meanwhile is refused.
    const bool made = mkdirat(fd_, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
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
        return OutputDirectory();
    }
    return OutputDirectory(fd, staging_, made);
}

bool OutputDirectory::freeBytes(std::uint64_t& bytes) const {
    struct statvfs st;
    if (fstatvfs(fd_, &st) != 0) return false;
    bytes = std::uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

bool OutputDirectory::holds(const std::string& name) const {
    struct stat st;
    return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        std::string ignored;
        unlinkat(staging_->fd(ignored), temporary_.c_str(), 0);
        forgetRemoval(registration_);
    }
    temporary_.clear();
}

bool PendingFile::create(const OutputDirectory& directory, const std::string& name, std::uint32_t mode,
                         std::string& reason) {
    const mode_t bits = static_cast<mode_t>(mode & 0777);
    directory_ = directory.fd_;
    staging_ = directory.staging_;
    name_ = name;
    if (namelessFiles) {
        fd_ = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
        if (fd_ >= 0) return true;
        if (!lacksNamelessFiles(errno)) {
            reason = "cannot create a file for '" + name + "': " + hostReason();
            return false;
        }
    }
    const int staged = staging_->fd(reason);
    if (staged < 0) return false;
    fd_ = createRegistered(staged, [this] { return staging_->nextName(); }, O_WRONLY | O_CLOEXEC, bits, temporary_,
                           registration_);
    if (fd_ >= 0) return true;
    temporary_.clear();
    reason = "cannot create a file for '" + name + "': " + hostReason();
    return false;
}

bool PendingFile::link(int into, const char* name) {
    // By the descriptor itself, which since Linux 6.10 any user may for a file he made;
    // before, it needs a capability and fails ENOENT, and the link goes through /proc,
    // whose lookup costs as much again as the link. Once refused, always through /proc.
    if (!linkByProc) {
        if (linkat(fd_, "", into, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT) return false;
        linkByProc = true;
    }
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, path, into, name, AT_SYMLINK_FOLLOW) == 0;
}

bool PendingFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t put = ::write(fd_, at, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            outOfSpace_ = errno == ENOSPC || errno == EDQUOT;
            reason_ = hostReason();
            return false;
        }
        at += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

Commit PendingFile::commit(bool overwrite, const std::set<FileIdentity>& protectedFiles, std::string& reason) {
    auto failed = [&](std::string why) {
        reason = std::move(why);
        discard();
        return Commit::Failed;
    };
    if (overwrite) {
        struct stat st;
        if (fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) return failed("a directory stands at its name");
            if (protectedFiles.count({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}))
                return failed("it would replace a volume being extracted");
        }
    }
    // A link or a rename never writes through what stands at the name: a link, a FIFO
    // or a hard link to another name's bytes is replaced, and the other names keep
    // theirs. Without --overwrite, only where nothing stands.
    if (!temporary_.empty()) {
        if (::close(std::exchange(fd_, -1)) != 0) return failed(hostReason());
        const int staged = staging_->fd(reason);
        if (renameat2(staged, temporary_.c_str(), directory_, name_.c_str(), overwrite ? 0 : RENAME_NOREPLACE) != 0) {
            const bool exists = errno == EEXIST;
            reason = hostReason();
            discard();
            return exists ? Commit::Exists : Commit::Failed;
        }
        forgetRemoval(registration_);
        temporary_.clear();
        return Commit::Done;
    }
    if (!overwrite) {
        if (!link(directory_, name_.c_str())) {
            const bool exists = errno == EEXIST;
            reason = hostReason();
            discard();
            return exists ? Commit::Exists : Commit::Failed;
        }
    } else {
        // Over an existing file: linked first in the private directory, then renamed
        // into place in one step, so the name never stands empty.
        const int staged = staging_->fd(reason);
        if (staged < 0) {
            discard();
            return Commit::Failed;
        }
        const std::string staging = staging_->nextName();
        const int registration = registerRemoval(staged, staging.c_str(), false);
        const bool placed =
            link(staged, staging.c_str()) && renameat(staged, staging.c_str(), directory_, name_.c_str()) == 0;
        const int error = errno;
        if (!placed) unlinkat(staged, staging.c_str(), 0);
        forgetRemoval(registration);
        if (!placed) {
            errno = error;
            return failed(hostReason());
        }
    }
    // A file whose close fails may not be whole: it does not keep its name.
    if (::close(std::exchange(fd_, -1)) != 0) {
        reason = hostReason();
        unlinkat(directory_, name_.c_str(), 0);
        return Commit::Failed;
    }
    return Commit::Done;
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace sfx::platform
