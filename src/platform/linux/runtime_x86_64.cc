// The stub's first instructions and its block copies on x86-64: the kernel's stack
// handed to sfxStart (stub_runtime.cc), and memcpy and its kin as the string
// instructions, which this processor runs fast at every length.
#include <cstddef>
#include <cstdint>

extern "C" {

asm(".text\n"
    ".global _start\n"
    "_start:\n"
    "    xor %ebp, %ebp\n"
    "    mov %rsp, %rdi\n"
    "    and $-16, %rsp\n"
    "    call sfxStart\n"
    "    hlt\n");

void* memcpy(void* to, const void* from, std::size_t count) {
    void* result = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}

void* memmove(void* to, const void* from, std::size_t count) {
    auto* t = static_cast<std::uint8_t*>(to);
    const auto* f = static_cast<const std::uint8_t*>(from);
    if (t <= f || t >= f + count) return memcpy(to, from, count);
    // Overlapping with the source first: copied from the end, backwards.
    const std::uint8_t* fromEnd = f + count - 1;
    std::uint8_t* toEnd = t + count - 1;
    asm volatile("std\n rep movsb\n cld" : "+D"(toEnd), "+S"(fromEnd), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t count) {
    void* result = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}

}  // extern "C"
