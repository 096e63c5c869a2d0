// The POSIX host's walk of DOS paths: each component found case-insensitively in the
// directory before it, links followed only within the user's own prefix, the
// directory reached held for the files of a group, and the directories the stub makes
// on the way.
#include "platform/posix_host.h"

#include <cstring>

#include "common/refused_characters.h"
#include "platform/dos_path.h"

namespace sfx::platform {

namespace {

// Walking directories needs no right to read them; O_PATH gives that where it exists.
#ifdef O_PATH
constexpr int WALK_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int WALK_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Appends a name to a host path; a path that would not fit is dropped (length 0).
void appendHostPath(char* path, std::size_t& length, const char* name) {
    if (length == 0) return;
    std::size_t nameLength = std::strlen(name);
    if (length == 1 && path[0] == '.') length = 0;
    else if (!(length == 1 && path[0] == '/')) path[length++] = '/';
    if (length + nameLength + 1 > POSIX_PATH_LIMIT) {
        length = 0;
        path[0] = 0;
        return;
    }
    std::memcpy(path + length, name, nameLength + 1);
    length += nameLength;
}

}  // namespace

// Holds the directory that the path's last component lies in. The one held already
// serves while the path names it in the same words and its host path still leads to
// it, so a group's files cost no walk; any other path is walked from its start.
bool PosixHost::holdParent(std::string_view dosPath, std::size_t trustedLength) {
    std::size_t prefixEnd = DosPathComponents(dosPath).lastStart();
    if (prefixEnd >= dosPath.size()) return false;
    std::size_t trusted = trustedLength < prefixEnd ? trustedLength : prefixEnd;
    if (held_.fd >= 0 && held_.hostPathLength > 0 && held_.trusted <= trusted &&
        std::string_view(dosPath.data(), prefixEnd) == std::string_view(held_.dosPrefix, held_.dosPrefixLength)) {
        posix::FileStatus now;
        if (posix::statAt(AT_FDCWD, held_.hostPath, now, held_.followed ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
            posix::sameFile(now, held_.status)) {
            held_.status = now;
            return true;
        }
    }
    return walkTo(std::string_view(dosPath.data(), prefixEnd), trustedLength);
}

// Opens each component of `prefix` from the root or the current directory. A
// component that is a symbolic link is followed only while it lies inside the first
// `trustedLength` characters, the user's own prefix; behind them the walk fails at a
// link. The directory reached becomes the one held.
bool PosixHost::walkTo(std::string_view prefix, std::size_t trustedLength) {
    if (held_.fd >= 0) posix::close(held_.fd);
    held_.fd = -1;
    DosPathComponents components(prefix);
    const char* start = components.absolute() ? "/" : ".";
    long fd = posix::openAt(AT_FDCWD, start, WALK_FLAGS);
    if (fd < 0) return false;
    held_.fd = static_cast<int>(fd);
    if (posix::statOf(held_.fd, held_.status) != 0) {
        posix::close(held_.fd);
        held_.fd = -1;
        return false;
    }
    std::strcpy(held_.hostPath, start);
    held_.hostPathLength = 1;
    held_.followed = true;
    DosPathComponent component;
    while (components.next(component)) {
        if (!enter(component.name, component.end <= trustedLength)) {
            posix::close(held_.fd);
            held_.fd = -1;
            return false;
        }
    }
    std::memcpy(held_.dosPrefix, prefix.data(), prefix.size());
    held_.dosPrefixLength = prefix.size();
    held_.trusted = trustedLength < prefix.size() ? trustedLength : prefix.size();
    return true;
}

// From the held directory into its entry that `component` names, which must be a
// directory (a link only where `followLink`). Left as it is on failure.
bool PosixHost::enter(std::string_view component, bool followLink) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        PosixEntries::Found found;
        if (!entries_.find(held_.fd, held_.status, component, leafName_, found, false)) return false;
        long child = posix::openAt(held_.fd, leafName_, WALK_FLAGS | (followLink ? 0 : O_NOFOLLOW));
        if (child == -ENOENT && found.exists && found.listed) {
            entries_.forget(held_.status);  // a stale listing: read it again
            continue;
        }
        posix::FileStatus status;
        // With O_PATH and O_NOFOLLOW a link opens as itself: not a directory, refused.
        if (child >= 0 && (posix::statOf(static_cast<int>(child), status) != 0 || !posix::isDirectory(status))) {
            posix::close(static_cast<int>(child));
            child = -ENOTDIR;
        }
        if (child < 0) return false;
        posix::close(held_.fd);
        held_.fd = static_cast<int>(child);
        held_.status = status;
        held_.followed = followLink;
        appendHostPath(held_.hostPath, held_.hostPathLength, leafName_);
        return true;
    }
    return false;
}

std::optional<Handle> PosixHost::open(const char* dosPath) {
    std::string_view path(dosPath);
    if (!started_ || !holdParent(path, SIZE_MAX)) return std::nullopt;
    PosixEntries::Found found;
    if (!entries_.find(held_.fd, held_.status, DosPathComponents(path).last(), leafName_, found, false)) return std::nullopt;
    long fd = posix::openAt(held_.fd, leafName_, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    posix::FileStatus status;
    if (!addOpenFile(static_cast<int>(fd))) {
        posix::close(static_cast<int>(fd));
        return std::nullopt;
    }
    if (posix::statOf(static_cast<int>(fd), status) == 0 && readFileCount_ < OPEN_FILE_LIMIT)
        readFiles_[readFileCount_++] = {status.device, status.inode};
    openFile(static_cast<int>(fd))->position = 0;
    return static_cast<Handle>(fd);
}

void PosixHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    std::string_view path(dosPath);
    std::string_view leaf = DosPathComponents(path).last();
    if (!started_ || leaf.empty() || !holdParent(path, trustedLength)) return;
    PosixEntries::Found found;
    if (!entries_.find(held_.fd, held_.status, leaf, leafName_, found, true)) return;
    // An existing entry of that name, in any case, a link included, is left alone.
    // Nor is a directory made whose name DOS refuses: `VOL.EXE *.TXT`, typed as a
    // spec, makes no directory "*.TXT". One that exists already is used.
    bool made = false;
    if (!found.exists && !common::isRefusedByDos(leaf) && posix::makeDirectoryAt(held_.fd, leafName_, 0777) == 0) {
        posix::FileStatus since;
        if (posix::statOf(held_.fd, since) == 0) {
            entries_.note(since, leafName_);
            held_.status = since;
        }
        made = true;
    }
    // The directory becomes the one held: the chain's next level, or the group's files,
    // go into it.
    if (!enter(leaf, path.size() <= trustedLength)) return;
    if (made) entries_.noteEmpty(held_.status);
    if (path.size() + 1 > POSIX_PATH_LIMIT) {
        held_.hostPathLength = 0;  // too long to be named again: walked afresh
        return;
    }
    std::memcpy(held_.dosPrefix, path.data(), path.size());
    held_.dosPrefix[path.size()] = '\\';
    held_.dosPrefixLength = path.size() + 1;
    held_.trusted = trustedLength < held_.dosPrefixLength ? trustedLength : held_.dosPrefixLength;
}

}  // namespace sfx::platform
