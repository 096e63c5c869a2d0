#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <optional>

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

constexpr std::size_t CONSOLE_BUFFER_SIZE = 8192;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

struct Parent {
    Fd dir;
    std::string leaf;  // the last component as the path gives it
};

// Opens the directory that holds the path's last component. A component that is a
// symbolic link is followed only while it lies inside the first `trustedLength`
// characters, the user's own prefix; behind them the walk fails at a link.
std::optional<Parent> openParent(const char* dosPath, std::size_t trustedLength, PosixEntries& entries) {
    DosPath parsed;
    if (!parseDosPath(dosPath, parsed) || parsed.components.empty()) return std::nullopt;
    Fd dir(::open(parsed.absolute ? "/" : ".", WALK_FLAGS));
    if (!dir.valid()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parsed.components.size(); ++i) {
        const DosPathComponent& component = parsed.components[i];
        bool trusted = component.end <= trustedLength;
        std::string name = entries.find(dir.get(), component.name);
        Fd next(openat(dir.get(), name.c_str(), WALK_FLAGS | (trusted ? 0 : O_NOFOLLOW)));
        struct stat st;
        // With O_PATH and O_NOFOLLOW a link opens as itself: not a directory, refused.
        if (!next.valid() || fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::nullopt;
        dir = std::move(next);
    }
    return Parent{std::move(dir), parsed.components.back().name};
}

bool readAll(int fd, std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        ssize_t got = ::read(fd, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the end of the file: a short read
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, buffer, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buffer += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// A console that has gone away (a pipe whose reader ended) must not end the run part
// way through a file: console output does not fail, its errors are ignored.
void keepRunningWithoutConsole() { signal(SIGPIPE, SIG_IGN); }

}  // namespace

PosixHost::PosixHost(int argc, char** argv) {
    keepRunningWithoutConsole();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    setCommandTail(arguments);
    setProgramPath(programPath());
}

PosixHost::PosixHost(const std::vector<std::string>& arguments, const std::string& volumePath) {
    keepRunningWithoutConsole();
    setCommandTail(arguments);
    std::string path = volumePath;
    if (!path.empty() && path[0] != '/') {
        char cwd[PATH_MAX];
        path = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : "";
    }
    setProgramPath(path);
}

PosixHost::~PosixHost() {
    flushConsole();
    for (Handle h : handles_) ::close(h);
}

// The arguments joined by single spaces and ended by a CR, never cut: the parser
// reads up to the CR, and every argument reaches it however long the tail.
void PosixHost::setCommandTail(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ' ';
        text += arguments[i];
    }
    tail_.assign(1, static_cast<std::uint8_t>(text.size() < 0xFF ? text.size() : 0xFF));
    tail_.insert(tail_.end(), text.begin(), text.end());
    tail_.push_back(0x0D);
}

// No strings, the word 1, the path and its NUL. Without a path the word is 0 and the
// reported version is below 3, so the stub opens its fallback name.
void PosixHost::setProgramPath(const std::string& path) {
    pathKnown_ = !path.empty();
    environment_ = {0x00, static_cast<std::uint8_t>(pathKnown_ ? 1 : 0), 0x00};
    environment_.insert(environment_.end(), path.begin(), path.end());
    environment_.push_back(0x00);
}

std::uint8_t PosixHost::dosMajorVersion() {
    return pathKnown_ ? DOS_VERSION_WITH_PATH : DOS_VERSION_WITHOUT_PATH;
}

std::optional<Handle> PosixHost::open(const char* dosPath) {
    std::optional<Parent> parent = openParent(dosPath, SIZE_MAX, entries_);
    if (!parent) return std::nullopt;
    std::string name = entries_.find(parent->dir.get(), parent->leaf);
    int fd = openat(parent->dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) == 0) readFiles_.insert({st.st_dev, st.st_ino});
    handles_.insert(fd);
    return fd;
}

std::optional<Handle> PosixHost::create(const char* dosPath, std::size_t trustedLength) {
    // The path is on the console before its file exists.
    flushConsole();
    std::optional<Parent> parent = openParent(dosPath, trustedLength, entries_);
    if (!parent) return std::nullopt;
    int dir = parent->dir.get();
    std::string name = entries_.find(dir, parent->leaf);
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link at the file's name is replaced by the new file, never written through.
        if (S_ISLNK(st.st_mode) && unlinkat(dir, name.c_str(), 0) != 0) return std::nullopt;
        if (readFiles_.count({st.st_dev, st.st_ino})) return std::nullopt;
    }
    // Not truncated at the open: the file is checked against the volume first.
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    if (fstat(fd, &st) != 0 || readFiles_.count({st.st_dev, st.st_ino}) ||
        (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return std::nullopt;
    }
    entries_.note(dir, name);
    handles_.insert(fd);
    return fd;
}

bool PosixHost::read(Handle handle, std::uint8_t* buffer, std::size_t count) {
    return readAll(handle, buffer, count);
}

bool PosixHost::write(Handle handle, const std::uint8_t* buffer, std::size_t count) {
    return writeAll(handle, buffer, count);
}

void PosixHost::seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
    (void)lseek(handle, static_cast<off_t>(offset), origin == SeekOrigin::Start ? SEEK_SET : SEEK_END);
}

void PosixHost::close(Handle handle) {
    if (handles_.erase(handle)) ::close(handle);
}

void PosixHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    std::optional<Parent> parent = openParent(dosPath, trustedLength, entries_);
    if (!parent) return;
    // An existing entry of that name, in any case, a link included, is left alone.
    std::string name = entries_.find(parent->dir.get(), parent->leaf);
    if (mkdirat(parent->dir.get(), name.c_str(), 0777) == 0) entries_.note(parent->dir.get(), name);
}

void PosixHost::writeChar(std::uint8_t c) {
    console_.push_back(c);
    if (console_.size() >= CONSOLE_BUFFER_SIZE) flushConsole();
}

int PosixHost::terminate(std::uint8_t code) {
    flushConsole();
    return code;
}

void PosixHost::flushConsole() {
    if (console_.empty()) return;
    (void)writeAll(STDOUT_FILENO, console_.data(), console_.size());
    console_.clear();
}

}  // namespace sfx::platform
