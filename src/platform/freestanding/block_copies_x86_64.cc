// memcpy and its kin on x86-64 as the string instructions, which this processor runs
// fast at every length: for the stubs that link no library, on Linux and on Windows.
#include <cstddef>
#include <cstdint>

extern "C" {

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
