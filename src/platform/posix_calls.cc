// The backend's system calls over the C library, for the programs that link it.
#include "platform/posix_calls.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace sfx::platform::posix {

namespace {

// The C library returns -1 and puts the cause in errno; this joins the two, so a missing file,
// ENOENT or 2, comes back as -2. The wrapped call is the argument, so errno is read straight after
// it.
long result(long value) { return value < 0 ? -errno : value; }

void fill(FileStatus& status, const struct stat& st) {
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.mode = st.st_mode;
    status.links = st.st_nlink;
    status.size = st.st_size;
    status.modifiedSeconds = st.st_mtim.tv_sec;
    status.modifiedNanoseconds = st.st_mtim.tv_nsec;
}

}  // namespace

long openAt(int dir, const char* path, int flags, unsigned mode) { return result(::openat(dir, path, flags, mode)); }
long close(int fd) { return result(::close(fd)); }
// Not repeated on EINTR, and a short count is passed on as it is: the caller has to go on from
// there.
long read(int fd, void* buffer, std::size_t count) { return result(::read(fd, buffer, count)); }
long write(int fd, const void* buffer, std::size_t count) { return result(::write(fd, buffer, count)); }
long seek(int fd, std::int64_t offset, int whence) { return result(::lseek(fd, offset, whence)); }

// `status` is written only when the call succeeds.
long statAt(int dir, const char* path, FileStatus& status, int flags) {
    struct stat st;
    if (::fstatat(dir, path, &st, flags) != 0) return -errno;
    fill(status, st);
    return 0;
}

long statOf(int fd, FileStatus& status) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -errno;
    fill(status, st);
    return 0;
}

long makeDirectoryAt(int dir, const char* path, unsigned mode) { return result(::mkdirat(dir, path, mode)); }
long unlinkAt(int dir, const char* path, int flags) { return result(::unlinkat(dir, path, flags)); }
long truncate(int fd, std::int64_t length) { return result(::ftruncate(fd, length)); }
long setFileFlags(int fd, int flags) { return result(::fcntl(fd, F_SETFL, flags)); }
long readDirectory(int fd, void* buffer, std::size_t size) { return result(::getdents64(fd, buffer, size)); }
long readLink(const char* path, char* buffer, std::size_t size) { return result(::readlink(path, buffer, size)); }

long currentDirectory(char* buffer, std::size_t size) {
    if (::getcwd(buffer, size) == nullptr) return -errno;
    // getcwd returns a pointer, so the length, without the NUL, is counted here.
    std::size_t length = 0;
    while (buffer[length] != 0) ++length;
    return static_cast<long>(length);
}

// signal returns the former handler, not a number, so result does not fit and success becomes 0.
long ignoreSignal(int signal) { return ::signal(signal, SIG_IGN) == SIG_ERR ? -errno : 0; }

}  // namespace sfx::platform::posix
