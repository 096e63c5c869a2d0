#include "platform/posix_host.h"

#include <csignal>
#include <cstring>

#include "common/refused_characters.h"
#include "platform/dos_path.h"
#include "platform/program_path.h"

namespace sfx::platform {

namespace {

// Walking directories needs no right to read them; O_PATH gives that where it exists.
#ifdef O_PATH
constexpr int WALK_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int WALK_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool isDirectory(const posix::FileStatus& status) { return S_ISDIR(status.mode); }

// A regular file that no other name shares: the only thing a create writes through.
bool isOwnFile(const posix::FileStatus& status) { return S_ISREG(status.mode) && status.links == 1; }

bool sameFile(const posix::FileStatus& a, const posix::FileStatus& b) {
    return a.device == b.device && a.inode == b.inode;
}

std::string_view leafOf(std::string_view path) { return DosPathComponents(path).last(); }

// A short count is retried from where it stopped; an error, or no progress (the end
// of the file), is a failure.
bool readAll(int fd, std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        long got = posix::read(fd, buffer, count);
        if (got == -EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        long put = posix::write(fd, buffer, count);
        if (put == -EINTR) continue;
        if (put <= 0) return false;
        buffer += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// No signal of the host ends a run part way through a file. A console that has gone
// away (a pipe whose reader ended) costs nothing: its errors are ignored. A file-size
// limit makes the write fail, and the file is reported as a failed write.
void keepRunningThroughSignals() {
    posix::ignoreSignal(SIGPIPE);
    posix::ignoreSignal(SIGXFSZ);
}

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

PosixHost::PosixHost(int argc, char** argv) {
    char path[POSIX_PATH_LIMIT];
    std::size_t length = programPath(path, sizeof path);
    start(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0, argv + 1, path, length);
}

PosixHost::~PosixHost() {
    flushConsole();
    for (OpenFile& file : openFiles_)
        if (file.fd >= 0) posix::close(file.fd);
    if (held_.fd >= 0) posix::close(held_.fd);
}

// The command tail: the arguments joined by single spaces and ended by a CR, never
// cut, since the parser reads up to the CR and every argument must reach it. The
// environment block: no strings, the word 1, the path and its NUL; without a path the
// word is 0 and the reported version is below 3, so the stub opens its fallback name.
void PosixHost::start(std::size_t count, const char* const* arguments, const char* programPath,
                      std::size_t pathLength) {
    keepRunningThroughSignals();
    std::size_t text = 0;
    for (std::size_t i = 0; i < count; ++i) text += std::strlen(arguments[i]) + (i > 0 ? 1 : 0);
    std::uint8_t* tail = arena_.claim(text + 2);
    // Without memory for its command tail the program cannot start: it opens nothing,
    // so the run ends as a failed start does.
    if (tail == nullptr) return;
    tail[0] = static_cast<std::uint8_t>(text < 0xFF ? text : 0xFF);
    std::size_t at = 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) tail[at++] = ' ';
        std::size_t length = std::strlen(arguments[i]);
        std::memcpy(tail + at, arguments[i], length);
        at += length;
    }
    tail[at] = 0x0D;
    tail_ = {tail, text + 2};

    pathKnown_ = pathLength > 0 && pathLength < POSIX_PATH_LIMIT;
    if (!pathKnown_) pathLength = 0;
    environment_[0] = 0x00;
    environment_[1] = pathKnown_ ? 1 : 0;
    environment_[2] = 0x00;
    if (pathLength > 0) std::memcpy(environment_ + 3, programPath, pathLength);
    environment_[3 + pathLength] = 0x00;
    environmentSize_ = 3 + pathLength + 1;
    started_ = true;
}

std::uint8_t PosixHost::dosMajorVersion() {
    return pathKnown_ ? DOS_VERSION_WITH_PATH : DOS_VERSION_WITHOUT_PATH;
}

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
            sameFile(now, held_.status)) {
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
        if (child >= 0 && (posix::statOf(static_cast<int>(child), status) != 0 || !isDirectory(status))) {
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
    if (!entries_.find(held_.fd, held_.status, leafOf(path), leafName_, found, false)) return std::nullopt;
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

std::optional<Handle> PosixHost::create(const char* dosPath, std::size_t trustedLength) {
    // The path is on the console before its file exists.
    flushConsole();
    std::string_view path(dosPath);
    std::string_view leaf = leafOf(path);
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
    if (isReadFile(status) || isDirectory(status)) return std::nullopt;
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

bool PosixHost::read(Handle handle, std::uint8_t* buffer, std::size_t count) {
    OpenFile* file = openFile(handle);
    bool read = readAll(handle, buffer, count);
    if (file != nullptr && file->position >= 0) file->position = read ? file->position + std::int64_t(count) : -1;
    return read;
}

bool PosixHost::write(Handle handle, const std::uint8_t* buffer, std::size_t count) {
    OpenFile* file = openFile(handle);
    bool written = writeAll(handle, buffer, count);
    if (file != nullptr && file->position >= 0) file->position = written ? file->position + std::int64_t(count) : -1;
    return written;
}

// Members lie back to back, so most moves are to where the volume already stands:
// those cost no call.
void PosixHost::seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
    OpenFile* file = openFile(handle);
    if (file != nullptr && origin == SeekOrigin::Start && file->position == offset && offset >= 0) return;
    long position = posix::seek(handle, offset, origin == SeekOrigin::Start ? SEEK_SET : SEEK_END);
    if (file != nullptr) file->position = position >= 0 ? position : -1;
}

void PosixHost::close(Handle handle) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return;
    posix::close(file->fd);
    *file = OpenFile{};
}

void PosixHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    std::string_view path(dosPath);
    std::string_view leaf = leafOf(path);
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

void PosixHost::writeChar(std::uint8_t c) {
    console_[consoleUsed_++] = c;
    if (consoleUsed_ == CONSOLE_BUFFER_SIZE) flushConsole();
}

int PosixHost::terminate(std::uint8_t code) {
    flushConsole();
    return code;
}

void PosixHost::flushConsole() {
    if (consoleUsed_ == 0) return;
    (void)writeAll(1, console_, consoleUsed_);
    consoleUsed_ = 0;
}

bool PosixHost::isReadFile(const posix::FileStatus& status) const {
    for (std::size_t i = 0; i < readFileCount_; ++i)
        if (readFiles_[i].device == status.device && readFiles_[i].inode == status.inode) return true;
    return false;
}

PosixHost::OpenFile* PosixHost::openFile(Handle handle) {
    if (handle < 0) return nullptr;
    for (OpenFile& file : openFiles_)
        if (file.fd == handle) return &file;
    return nullptr;
}

bool PosixHost::addOpenFile(int fd) {
    for (OpenFile& file : openFiles_) {
        if (file.fd >= 0) continue;
        file = {fd, -1};
        return true;
    }
    return false;
}

}  // namespace sfx::platform
