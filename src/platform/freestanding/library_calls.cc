// The C library's functions that the compiler calls on its own, for the stubs that
// link no library at all, on any processor and host: compared, searched and counted a
// byte at a time. The block copies are each processor's own.
#include <cstddef>
#include <cstdint>

extern "C" {

int memcmp(const void* a, const void* b, std::size_t count) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// clang calls it where only equality counts.
int bcmp(const void* a, const void* b, std::size_t count) { return memcmp(a, b, count); }

void* memchr(const void* s, int c, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(s);
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] == static_cast<std::uint8_t>(c)) return const_cast<std::uint8_t*>(p + i);
    return nullptr;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

char* strcpy(char* to, const char* from) {
    char* result = to;
    while ((*to++ = *from++) != 0) {
    }
    return result;
}

}  // extern "C"
