// The system calls that the POSIX backend is built on, one function each. Every call
// returns what the kernel returns: a result of 0 or more, or the error number negated.
// Two builds provide them: over the C library (posix_calls.cc, for the sfx tool and the
// tests) and as raw system calls (linux/, for the stub, which links no library at all),
// so that one backend runs over both.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sfx::platform::posix {

// What the backend looks at of a file's status.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

inline bool isDirectory(const FileStatus& status) { return S_ISDIR(status.mode); }
// The same file, by device and inode, whatever names lead to it.
inline bool sameFile(const FileStatus& a, const FileStatus& b) { return a.device == b.device && a.inode == b.inode; }

long openAt(int dir, const char* path, int flags, unsigned mode = 0);
long close(int fd);
long read(int fd, void* buffer, std::size_t count);
long write(int fd, const void* buffer, std::size_t count);
long seek(int fd, std::int64_t offset, int whence);
// `flags` 0 or AT_SYMLINK_NOFOLLOW.
long statAt(int dir, const char* path, FileStatus& status, int flags);
long statOf(int fd, FileStatus& status);
long makeDirectoryAt(int dir, const char* path, unsigned mode);
long unlinkAt(int dir, const char* path, int flags);
long truncate(int fd, std::int64_t length);
long setFileFlags(int fd, int flags);
// Entries of an open directory in the kernel's linux_dirent64 form; 0 at the end.
long readDirectory(int fd, void* buffer, std::size_t size);
long readLink(const char* path, char* buffer, std::size_t size);
long currentDirectory(char* buffer, std::size_t size);
// The signal is ignored from now on.
long ignoreSignal(int signal);

// The record that readDirectory fills, entry after entry.
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t next;
    std::uint16_t length;  // of this record, name and padding included
    std::uint8_t type;
    char name[1];  // NUL-terminated, as long as the record
};

}  // namespace sfx::platform::posix
