#include "platform/posix_host.h"

#include <csignal>
#include <cstring>

#include "platform/program_path.h"

namespace sfx::platform {

namespace {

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
