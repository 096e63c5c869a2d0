// The stub's first instructions and its block copies on aarch64: the kernel's stack
// handed to sfxStart (stub_runtime.cc), and memcpy and its kin, 16 bytes a step, which
// this processor loads and stores at any alignment.
#include <cstddef>
#include <cstdint>

namespace {

struct Block {
    std::uint64_t low, high;
};

// Fixed-size copies, which the compiler makes loads and stores, never calls.
inline Block load(const unsigned char* from) {
    Block block;
    __builtin_memcpy(&block, from, sizeof block);
    return block;
}

inline void store(unsigned char* to, const Block& block) { __builtin_memcpy(to, &block, sizeof block); }

}  // namespace

extern "C" {

asm(".text\n"
    ".global _start\n"
    "_start:\n"
    "    mov x29, #0\n"
    "    mov x30, #0\n"
    "    mov x0, sp\n"
    "    bl sfxStart\n"
    "    brk #0\n");

void* memcpy(void* to, const void* from, std::size_t count) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (; count >= sizeof(Block); count -= sizeof(Block), t += sizeof(Block), f += sizeof(Block)) store(t, load(f));
    for (; count > 0; --count) *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t <= f || t >= f + count) return memcpy(to, from, count);
    // Overlapping with the source first: copied from the end, backwards, each block
    // loaded whole before it is stored.
    t += count;
    f += count;
    for (; count >= sizeof(Block); count -= sizeof(Block)) {
        t -= sizeof(Block);
        f -= sizeof(Block);
        store(t, load(f));
    }
    for (; count > 0; --count) *--t = *--f;
    return to;
}

void* memset(void* to, int value, std::size_t count) {
    auto* t = static_cast<unsigned char*>(to);
    const std::uint64_t word = 0x0101010101010101u * static_cast<unsigned char>(value);
    const Block block{word, word};
    for (; count >= sizeof(Block); count -= sizeof(Block), t += sizeof(Block)) store(t, block);
    for (; count > 0; --count) *t++ = static_cast<unsigned char>(value);
    return to;
}

}  // extern "C"
