/*
 * Reads source files and writes output under temporary names that a rename puts in place at the
 * end. A source is stamped when opened and compared again after reading, so one altered meanwhile
 * is reported as Changed. An OutputFile goes from create through writeAt to commit; destroyed
 * before that, it removes its temporary file. CommittedTogether commits several such files as one
 * set and, unless keep is called, its destructor removes those already placed.
 */
#include "platform/builder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/temporary_names.h"
#include "platform/interrupt_cleanup.h"

namespace sfx::platform {

namespace {

// The change time is taken beside the modification time because a program can set the latter back
// after writing, but not the former.
SourceStamp stampOf(const struct stat& st) {
    return {std::uint64_t(st.st_size), st.st_mtim.tv_sec, st.st_ctim.tv_sec,
            static_cast<std::uint32_t>(st.st_mtim.tv_nsec), static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
}

}  // namespace

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The checks use the open descriptor, not the path, so they hold for the very file that is read
// even if the name passes to another. A link as the last component fails to open; a Changed result
// leaves `reason` as it was.
SourceRead SourceFile::open(const std::filesystem::path& path, std::uint64_t size, std::string& reason) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        reason = std::strerror(errno);
        return SourceRead::OpenFailed;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != size) return SourceRead::Changed;
    stamp_ = stampOf(st);
    return SourceRead::Read;
}

// Fills the whole span or fails. A file that grew goes unnoticed here and is left to the stamp in
// finish, which therefore comes after the last read.
SourceRead SourceFile::read(std::span<std::uint8_t> bytes, std::string& reason) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd_, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return SourceRead::ReadFailed;
        }
        if (n == 0) return SourceRead::Changed;  // shorter than it was
        got += static_cast<std::size_t>(n);
    }
    return SourceRead::Read;
}

SourceRead SourceFile::finish() {
    struct stat after;
    if (fstat(fd_, &after) != 0 || !(stampOf(after) == stamp_)) return SourceRead::Changed;
    return SourceRead::Read;
}

SourceRead readSourceFile(const std::filesystem::path& path, std::uint64_t size, std::vector<std::uint8_t>& bytes,
                          std::string& reason) {
    SourceFile file;
    if (SourceRead opened = file.open(path, size, reason); opened != SourceRead::Read) return opened;
    bytes.resize(size);
    if (SourceRead read = file.read(bytes, reason); read != SourceRead::Read) return read;
    return file.finish();
}

bool statSource(const std::filesystem::path& path, bool followLink, SourceStat& stat, std::string& reason) {
    struct stat st;
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    stat.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    stat.mtimeSeconds = st.st_mtim.tv_sec;
    stat.mtimeNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    stat.device = st.st_dev;
    stat.inode = st.st_ino;
    stat.links = st.st_nlink;
    return true;
}

bool readLinkTarget(const std::filesystem::path& path, std::string& target, std::string& reason) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // readlink cuts a long target without saying so, so a full buffer counts as cut: 255 bytes
        // are accepted, 256 are read again into 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    // Still set only when no commit succeeded. The file goes before its registration, so a signal
    // in between still finds it registered.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    forgetRemoval(registration_);
}

bool OutputFile::fail() {
    reason_ = std::strerror(errno);
    return false;
}

bool OutputFile::create(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // Not the volume's own name and more: that could pass the host's longest name. The
    // name is registered for removal before the file exists, so that no signal finds
    // it made and unregistered.
    static std::atomic<unsigned> counter{0};
    const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t seed = std::uint64_t(getpid()) << 32 ^ std::uint64_t(time(nullptr)) ^ counter++ * 0x9E3779B97F4A7C15u;
    auto nextName = [&] {
        std::string name(common::TEMPORARY_PREFIX);
        for (int i = 0; i < 6; ++i, seed = seed * 6364136223846793005u + 1442695040888963407u)
            name += letters[(seed >> 33) % 62];
        return (parent / name).string();
    };
    std::string temporary;
    int registration = -1;
    const int fd = createRegistered(AT_FDCWD, nextName, O_RDWR | O_CLOEXEC, 0600, temporary, registration);
    if (fd < 0) return fail();
    fd_ = fd;
    path_ = path;
    temporary_ = std::move(temporary);
    registration_ = registration;
    return true;
}

bool OutputFile::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t put = pwrite(fd_, data, left, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return fail();
        }
        data += put;
        left -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool OutputFile::makeExecutable() {
    // The mask can be read only by setting it, so it is put back at once; fchmod itself ignores
    // it. A mask of 027 gives 0755 & ~027 = 0750.
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd_, 0755 & ~mask) == 0 || fail();
}

bool OutputFile::close() {
    int fd = fd_;
    // Cleared before the call, so the destructor does not repeat a failed close. With no
    // descriptor open the result is true, which lets commit follow an earlier close.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0 || fail();
}

bool OutputFile::reopen() {
    if (fd_ >= 0) return true;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd_ >= 0 || fail();
}

bool OutputFile::commit() {
    // An error that shows only at close must come before the rename, while whatever stands at
    // `path_` is still untouched.
    if (!close()) return false;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return fail();
    temporary_.clear();
    forgetRemoval(std::exchange(registration_, -1));
    return true;
}

// Both vectors get their full size here and never grow: the registration holds the address of the
// data of `names_`, whose pointers lead into the strings of `paths_`.
CommittedTogether::CommittedTogether(std::size_t count) : paths_(count), names_(count, "") {
    registration_ = registerPlaced(names_.data(), &placed_);
}

CommittedTogether::~CommittedTogether() {
    for (std::size_t i = placed_; i-- > 0;) ::unlink(names_[i]);
    forgetPlaced(registration_);
}

bool CommittedTogether::commit(OutputFile& file, const std::filesystem::path& path) {
    const std::size_t i = placed_.load();
    if (i >= paths_.size()) return false;
    paths_[i] = path.string();
    names_[i] = paths_[i].c_str();
    // Counted before the rename: a signal between the two removes an earlier file of
    // that name, which this set replaces anyway.
    placed_.store(i + 1, std::memory_order_release);
    if (file.commit()) return true;
    // The file did not take its name, so the count drops back and the destructor leaves that name
    // alone; the next commit uses the slot again.
    placed_.store(i, std::memory_order_release);
    return false;
}

void CommittedTogether::keep() {
    forgetPlaced(std::exchange(registration_, -1));
    placed_ = 0;
}

}  // namespace sfx::platform
