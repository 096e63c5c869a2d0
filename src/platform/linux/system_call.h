// One system call made directly, in the processor's own convention, and the kernel's
// struct stat as this processor's kernel fills it: the stub's only contact with the
// kernel. One header for each processor the stub is built for.
#pragma once

#if defined(__x86_64__)
#include "platform/linux/system_call_x86_64.h"
#elif defined(__aarch64__)
#include "platform/linux/system_call_aarch64.h"
#else
#error "the stub's raw system calls are written for x86-64 and aarch64 Linux"
#endif
