// What the stub needs beneath its own code when it links no library at all: the
// process's start, the memory it claims, and the few functions that the compiler
// calls on its own (the C++ run-time's hooks; memcmp and its kin come from
// platform/freestanding/). The first instructions and the block copies are each
// processor's own (runtime_x86_64.cc, runtime_aarch64.cc).
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/linux/system_call.h"

extern "C" int main(int argc, char** argv);

namespace {

using sfx::platform::linux_calls::systemCall;

[[noreturn]] void exitProcess(int code) {
    for (;;) systemCall(__NR_exit_group, code);
}

// The run's memory comes from reservations of address space that the kernel backs as
// they are touched: every block is cut from the latest, and none is given back before
// the process ends. A run needs a few hundred kilobytes, so where a limit on the
// address space refuses a reservation, a smaller one is tried, down to the block asked
// for; one that is used up is followed by another.
constexpr std::size_t LARGEST_RESERVATION = std::size_t(64) << 20;
constexpr std::size_t PAGE = 4096;
std::uint8_t* reserved = nullptr;
std::size_t reservedLeft = 0;

bool reserve(std::size_t atLeast) {
    constexpr long PROT_READ_WRITE = 3, MAP_PRIVATE_ANONYMOUS_NORESERVE = 0x02 | 0x20 | 0x4000;
    std::size_t smallest = (atLeast + PAGE - 1) / PAGE * PAGE;
    for (std::size_t bytes = LARGEST_RESERVATION > smallest ? LARGEST_RESERVATION : smallest;; bytes /= 2) {
        if (bytes < smallest) bytes = smallest;
        long at = systemCall(__NR_mmap, 0, long(bytes), PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS_NORESERVE, -1, 0);
        if (at < 0 && at > -4096) {
            if (bytes == smallest) return false;
            continue;
        }
        reserved = reinterpret_cast<std::uint8_t*>(at);
        reservedLeft = bytes;
        return true;
    }
}

void* claim(std::size_t size, std::size_t align) {
    auto skipFor = [align] { return (align - reinterpret_cast<std::uintptr_t>(reserved) % align) % align; };
    if (reserved == nullptr || skipFor() + size > reservedLeft) {
        // A fresh reservation starts on a page, which every alignment asked for divides.
        if (size > ~std::size_t(0) / 2 || !reserve(size)) return nullptr;
    }
    std::size_t skip = skipFor();
    auto* block = reserved + skip;
    reserved += skip + size;
    reservedLeft -= skip + size;
    return block;
}

using Constructor = void (*)(int, char**, char**);

}  // namespace

extern "C" {

extern Constructor __preinit_array_start[] __attribute__((weak, visibility("hidden")));
extern Constructor __preinit_array_end[] __attribute__((weak, visibility("hidden")));
extern Constructor __init_array_start[] __attribute__((weak, visibility("hidden")));
extern Constructor __init_array_end[] __attribute__((weak, visibility("hidden")));

// The process starts here, called by _start with the stack as the kernel left it: the
// argument count, the arguments, a null, the environment.
[[noreturn]] __attribute__((used)) void sfxStart(long* stack) {
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** environment = argv + argc + 1;
    // The constructors of the libraries' own parts (the processor's features among them).
    for (Constructor* c = __preinit_array_start; c != __preinit_array_end; ++c) (*c)(argc, argv, environment);
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)(argc, argv, environment);
    exitProcess(main(argc, argv));
}

// A pure virtual function is never called in a correct program.
void __cxa_pure_virtual() { exitProcess(0); }

// Static objects are never destroyed: the process ends by exit_group.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

}  // extern "C"

namespace std {
const nothrow_t nothrow{};
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return claim(size, 16); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return claim(size, 16); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return claim(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size) {
    void* block = claim(size, 16);
    if (block == nullptr) exitProcess(0);  // as DOS, which would not have started the program
    return block;
}
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
void operator delete(void*, std::align_val_t) noexcept {}
