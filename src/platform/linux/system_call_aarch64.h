// One system call on aarch64 Linux, made directly: the number in x8, up to six
// arguments in x0 to x5; the result, or the error negated, in x0.
#pragma once

#include <asm/unistd.h>

namespace sfx::platform::linux_calls {

inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    register long x5 asm("x5") = f;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return x0;
}

// The kernel's struct stat on aarch64, the generic layout: the link count is 32 bits
// and follows the mode.
struct KernelStat {
    unsigned long device;
    unsigned long inode;
    unsigned int mode;
    unsigned int links;
    unsigned int user;
    unsigned int group;
    unsigned long specialDevice;
    unsigned long padding1;
    long size;
    int blockSize;
    int padding2;
    long blocks;
    long accessed;
    unsigned long accessedNanoseconds;
    long modified;
    unsigned long modifiedNanoseconds;
    long changed;
    unsigned long changedNanoseconds;
    unsigned int reserved[2];
};
static_assert(sizeof(KernelStat) == 128);

}  // namespace sfx::platform::linux_calls
