// One system call on x86-64 Linux, made directly: the number in rax, up to six
// arguments in rdi, rsi, rdx, r10, r8 and r9; the result, or the error negated, in rax.
#pragma once

#include <asm/unistd.h>

namespace sfx::platform::linux_x86_64 {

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

}  // namespace sfx::platform::linux_x86_64
