// What sfx extract gives back of a tree beside its files' bytes: modes, mtimes,
// symbolic links and hard links, each made through the directory's own descriptor so
// that no link on the way is followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/extract_files.h"

namespace sfx::platform {
namespace {

std::string hostReason() { return std::strerror(errno); }

}  // namespace

// Making or removing an entry updates a directory's mtime, so the time given here lasts only if it
// is set after the directory's last entry.
bool OutputDirectory::setAttributes(std::uint32_t mode, std::int64_t seconds, std::uint32_t nanoseconds,
                                    std::string& reason) const {
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // mtime.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    // The && stops at the first call that fails, so errno still belongs to that call when the
    // reason is read.
    if (fchmod(fd_, static_cast<mode_t>(mode)) == 0 && futimens(fd_, times) == 0) return true;
    reason = hostReason();
    return false;
}

// Tries the link first and looks at what stands at the name only after EEXIST. Without `overwrite`
// an existing entry is left untouched and gives Exists; any other error gives Failed.
Commit OutputDirectory::makeSymbolicLink(const std::string& name, const std::string& target, std::int64_t seconds,
                                         std::uint32_t nanoseconds, bool overwrite, std::string& reason) const {
    if (symlinkat(target.c_str(), fd_, name.c_str()) != 0) {
        struct stat st;
        const bool exists = errno == EEXIST;
        if (!exists || !overwrite) {
            reason = exists ? "it exists; --overwrite replaces it" : "cannot make the link: " + hostReason();
            return exists ? Commit::Exists : Commit::Failed;
        }
        // A directory there stays; a file or a link gives way, as tar does.
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            reason = "a directory stands at its name";
            return Commit::Failed;
        }
        // symlinkat does not replace an entry, so the old one has to go first.
        if (unlinkat(fd_, name.c_str(), 0) != 0 || symlinkat(target.c_str(), fd_, name.c_str()) != 0) {
            reason = "cannot make the link: " + hostReason();
            return Commit::Failed;
        }
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    // Without AT_SYMLINK_NOFOLLOW the time would land on the link's target. The result is not
    // looked at: a link whose time cannot be set still counts as Done.
    utimensat(fd_, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return Commit::Done;
}

// Goes through the same steps as makeSymbolicLink, but looks up `existing` in `from`, which may be
// another directory. No time is set, since a hard link shares its file's inode and with it the
// mode and mtime.
Commit OutputDirectory::makeHardLink(const std::string& name, const OutputDirectory& from, const std::string& existing,
                                     bool overwrite, std::string& reason) const {
    if (linkat(from.fd_, existing.c_str(), fd_, name.c_str(), 0) == 0) return Commit::Done;
    struct stat st;
    if (errno != EEXIST || !overwrite) {
        const bool exists = errno == EEXIST;
        reason = exists ? "it exists; --overwrite replaces it" : "cannot link it to its file: " + hostReason();
        return exists ? Commit::Exists : Commit::Failed;
    }
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        reason = "a directory stands at its name";
        return Commit::Failed;
    }
    if (unlinkat(fd_, name.c_str(), 0) != 0 || linkat(from.fd_, existing.c_str(), fd_, name.c_str(), 0) != 0) {
        reason = "cannot link it to its file: " + hostReason();
        return Commit::Failed;
    }
    return Commit::Done;
}

bool PendingFile::setAttributes(std::optional<std::uint32_t> mode, std::int64_t seconds, std::uint32_t nanoseconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    // An empty `mode` skips fchmod and keeps the permissions the file has. Bytes written after
    // this call would move the mtime again.
    if ((!mode || fchmod(fd_, static_cast<mode_t>(*mode)) == 0) && futimens(fd_, times) == 0) return true;
    reason_ = hostReason();
    return false;
}

std::uint32_t currentUmask() {
    // umask tells the old mask only by setting a new one; without the second call, files made
    // later would be created with no bits masked.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace sfx::platform
