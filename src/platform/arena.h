// Memory that lives as long as its owner: blocks handed out one after another from
// large chunks and given back all at once. The host backend keeps its command tail and
// its directory listings here, so that a run asks the system for memory a few times at
// most, and the stub needs no allocator of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::platform {

class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // `size` bytes aligned to 16, or nullptr when no memory can be had.
    std::uint8_t* claim(std::size_t size);

private:
    struct Chunk {
        Chunk* previous;
    };
    Chunk* chunk_ = nullptr;
    std::uint8_t* at_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace sfx::platform
