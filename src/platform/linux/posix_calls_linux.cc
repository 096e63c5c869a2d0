// The backend's system calls made directly, for the stub, which links no library: the
// kernel's own numbers, the same calls on every processor the stub is built for (each
// there from Linux 3.2 on), made in that processor's convention (system_call.h).
#include "platform/posix_calls.h"

#include "platform/linux/system_call.h"

namespace sfx::platform::posix {

namespace {

using linux_calls::KernelStat;
using linux_calls::systemCall;

template <typename T>
long arg(T* pointer) {
    return reinterpret_cast<long>(pointer);
}

long fill(long result, const KernelStat& st, FileStatus& status) {
    if (result < 0) return result;
    status.device = st.device;
    status.inode = st.inode;
    status.mode = st.mode;
    status.links = st.links;
    status.size = st.size;
    status.modifiedSeconds = static_cast<std::int64_t>(st.modified);
    status.modifiedNanoseconds = static_cast<std::int64_t>(st.modifiedNanoseconds);
    return 0;
}

}  // namespace

long openAt(int dir, const char* path, int flags, unsigned mode) {
    return systemCall(__NR_openat, dir, arg(path), flags, mode);
}
long close(int fd) { return systemCall(__NR_close, fd); }
long read(int fd, void* buffer, std::size_t count) { return systemCall(__NR_read, fd, arg(buffer), long(count)); }
long write(int fd, const void* buffer, std::size_t count) { return systemCall(__NR_write, fd, arg(buffer), long(count)); }
long seek(int fd, std::int64_t offset, int whence) { return systemCall(__NR_lseek, fd, offset, whence); }

long statAt(int dir, const char* path, FileStatus& status, int flags) {
    KernelStat st;
    return fill(systemCall(__NR_newfstatat, dir, arg(path), arg(&st), flags), st, status);
}

// By fstatat with AT_EMPTY_PATH, not fstat: before Linux 3.6, fstat refuses the
// O_PATH handles that the walk holds.
long statOf(int fd, FileStatus& status) {
    KernelStat st;
    return fill(systemCall(__NR_newfstatat, fd, arg(""), arg(&st), AT_EMPTY_PATH), st, status);
}

long makeDirectoryAt(int dir, const char* path, unsigned mode) { return systemCall(__NR_mkdirat, dir, arg(path), mode); }
long unlinkAt(int dir, const char* path, int flags) { return systemCall(__NR_unlinkat, dir, arg(path), flags); }
long truncate(int fd, std::int64_t length) { return systemCall(__NR_ftruncate, fd, length); }
long setFileFlags(int fd, int flags) { return systemCall(__NR_fcntl, fd, F_SETFL, flags); }
long readDirectory(int fd, void* buffer, std::size_t size) { return systemCall(__NR_getdents64, fd, arg(buffer), long(size)); }

// By readlinkat, which every processor has; aarch64 has no readlink.
long readLink(const char* path, char* buffer, std::size_t size) {
    return systemCall(__NR_readlinkat, AT_FDCWD, arg(path), arg(buffer), long(size));
}

long currentDirectory(char* buffer, std::size_t size) {
    long length = systemCall(__NR_getcwd, arg(buffer), long(size));
    return length > 0 ? length - 1 : length;  // the kernel counts the NUL
}

long ignoreSignal(int signal) {
    struct {
        unsigned long handler, flags, restorer, mask;
    } action = {1 /* SIG_IGN */, 0, 0, 0};
    return systemCall(__NR_rt_sigaction, signal, arg(&action), 0, sizeof action.mask);
}

}  // namespace sfx::platform::posix
