// One system call on x86-64 Linux, made directly: the number in rax, up to six
// arguments in rdi, rsi, rdx, r10, r8 and r9; the result, or the error negated, in rax.
#pragma once

#include <asm/unistd.h>

namespace sfx::platform::linux_calls {

inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}

// The kernel's struct stat on x86-64.
struct KernelStat {
    unsigned long device;
    unsigned long inode;
    unsigned long links;
    unsigned int mode;
    unsigned int user;
    unsigned int group;
    unsigned int padding0;
    unsigned long specialDevice;
    long size;
    long blockSize;
    long blocks;
    unsigned long accessed, accessedNanoseconds;
    unsigned long modified, modifiedNanoseconds;
    unsigned long changed, changedNanoseconds;
    long reserved[3];
};
static_assert(sizeof(KernelStat) == 144);

}  // namespace sfx::platform::linux_calls
