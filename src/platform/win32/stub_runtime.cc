// What the stub needs beneath its own code when it links no C run-time: the process's
// start, its memory from the process heap, and the C++ run-time's hooks; memcpy and
// its kin come from platform/freestanding/. Windows x86-64, kernel32 alone.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int main();

namespace {

[[noreturn]] void exitProcess(int code) {
    for (;;) ExitProcess(static_cast<UINT>(code));
}

void* claim(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1); }

void give(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// A block aligned beyond the heap's 16 bytes keeps the heap's own pointer just
// before it.
void* claimAligned(std::size_t size, std::size_t align) {
    if (align <= 16) return claim(size);
    auto* raw = static_cast<std::uint8_t*>(claim(size + align + sizeof(void*)));
    if (raw == nullptr) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(raw + sizeof(void*));
    auto* block = reinterpret_cast<std::uint8_t*>((start + align - 1) / align * align);
    reinterpret_cast<void**>(block)[-1] = raw;
    return block;
}

using Constructor = void (*)();

}  // namespace

extern "C" {

// The linker brackets the constructors between a -1 and a 0.
extern Constructor __CTOR_LIST__[];

// The compiler calls this first in main: the static constructors, the processor's
// features among them, last first as the C run-time runs them.
void __main() {
    static bool done = false;
    if (done) return;
    done = true;
    std::size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (std::size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

// Windows starts the process here.
[[noreturn]] __attribute__((used)) void sfxStart() {
    __builtin_cpu_init();
    exitProcess(main());
}

// A pure virtual function is never called in a correct program.
void __cxa_pure_virtual() { exitProcess(0); }

// Static objects are never destroyed: the process ends by ExitProcess.
int atexit(void (*)()) { return 0; }

}  // extern "C"

namespace std {
const nothrow_t nothrow{};
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return claim(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return claim(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return claimAligned(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size) {
    void* block = claim(size);
    if (block == nullptr) exitProcess(0);  // as DOS, which would not have started the program
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { give(block); }
void operator delete(void* block, std::size_t) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete[](void* block, std::size_t) noexcept { give(block); }
void operator delete(void* block, std::align_val_t align) noexcept {
    if (block != nullptr && static_cast<std::size_t>(align) > 16) block = static_cast<void**>(block)[-1];
    give(block);
}
