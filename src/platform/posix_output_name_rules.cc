// What may stand at the name of a file that the POSIX host creates: an ordinary file
// of one link is truncated and written, as on DOS; a symbolic link, a hard-linked
// file, a FIFO, a device or a socket is replaced by the new file, so nothing is
// written through it; the running volume, and every file opened for reading, is never
// created over; nor is a file whose name DOS refuses created at all.
#include "platform/posix_host.h"

#include "common/refused_characters.h"
#include "platform/dos_path.h"

namespace sfx::platform {

namespace {

// A regular file that no other name shares: the only thing a create writes through.
bool isOwnFile(const posix::FileStatus& status) { return S_ISREG(status.mode) && status.links == 1; }

}  // namespace

std::optional<Handle> PosixHost::create(const char* dosPath, std::size_t trustedLength) {
    // The path is on the console before its file exists.
    flushConsole();
    std::string_view path(dosPath);
    std::string_view leaf = DosPathComponents(path).last();
    // DOS creates no file whose name holds a wildcard or another refused character.
    if (!started_ || leaf.empty() || common::isRefusedByDos(leaf) || !holdParent(path, trustedLength))
        return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        PosixEntries::Found found;
        if (!entries_.find(held_.fd, held_.status, leaf, leafName_, found, true)) return std::nullopt;
        posix::FileStatus status;
        long looked = found.exists ? posix::statAt(held_.fd, leafName_, status, AT_SYMLINK_NOFOLLOW) : -ENOENT;
        if (looked == 0) return createOver(status);
        if (looked != -ENOENT) return std::nullopt;
        if (found.exists && found.listed) {
            entries_.forget(held_.status);  // a stale listing: read it again
            continue;
        }
        long fd = createNew();
        if (fd >= 0) return static_cast<Handle>(fd);
        // One made meanwhile by someone else is looked at once more.
        if (fd != -EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// A new file of the name in leafName_, which must not exist yet: nothing stands there
// to be written through.
long PosixHost::createNew() {
    long fd = posix::openAt(held_.fd, leafName_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fd;
    posix::FileStatus since;
    if (posix::statOf(held_.fd, since) == 0) {
        entries_.note(since, leafName_);
        held_.status = since;
    }
    if (!addOpenFile(static_cast<int>(fd))) {
        posix::close(static_cast<int>(fd));
        return -EMFILE;
    }
    return fd;
}

// An entry of the name in leafName_ stands there, as `status` says.
std::optional<Handle> PosixHost::createOver(const posix::FileStatus& status) {
    if (isReadFile(status) || posix::isDirectory(status)) return std::nullopt;
    // Only a regular file of one link is written through. A link, a FIFO, a device, a
    // socket or a file that other names share is replaced by the new file, so nothing
    // is written through it and no other name's bytes change.
    if (!isOwnFile(status)) {
        if (posix::unlinkAt(held_.fd, leafName_, 0) != 0) return std::nullopt;
        long fd = createNew();
        return fd >= 0 ? std::optional<Handle>(static_cast<Handle>(fd)) : std::nullopt;
    }
    // Not blocking: should a FIFO appear at the name after the look, its open must not
    // wait for a reader. Not truncated at the open: the file opened is checked first.
    long fd = posix::openAt(held_.fd, leafName_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int file = static_cast<int>(fd);
    posix::FileStatus opened;
    // Setting the status flags to none clears O_NONBLOCK; the access mode stays.
    if (posix::statOf(file, opened) != 0 || isReadFile(opened) || !isOwnFile(opened) ||
        posix::setFileFlags(file, 0) != 0 || posix::truncate(file, 0) != 0 || !addOpenFile(file)) {
        posix::close(file);
        return std::nullopt;
    }
    return static_cast<Handle>(file);
}

bool PosixHost::isReadFile(const posix::FileStatus& status) const {
    for (std::size_t i = 0; i < readFileCount_; ++i)
        if (readFiles_[i].device == status.device && readFiles_[i].inode == status.inode) return true;
    return false;
}

}  // namespace sfx::platform
