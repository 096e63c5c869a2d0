/*
 * Hands out 16-byte aligned blocks by moving a pointer through chunks of at least 1 MiB, linked
 * through their headers so that the destructor can free them all.
 */
#include "platform/arena.h"

#include <new>

namespace sfx::platform {

namespace {

constexpr std::size_t ALIGN = 16;
constexpr std::size_t CHUNK_SIZE = 1 << 20;
constexpr std::size_t HEADER = (sizeof(void*) + ALIGN - 1) / ALIGN * ALIGN;

}  // namespace

Arena::~Arena() {
    while (chunk_ != nullptr) {
        // Read first, since the link lies in the chunk being freed.
        Chunk* previous = chunk_->previous;
        ::operator delete[](reinterpret_cast<std::uint8_t*>(chunk_));
        chunk_ = previous;
    }
}

std::uint8_t* Arena::claim(std::size_t size) {
    size = (size + ALIGN - 1) / ALIGN * ALIGN;
    // The old chunk's rest is given up: 20 bytes round to 32, and with 16 left a new chunk starts.
    if (size > left_) {
        std::size_t chunkSize = size + HEADER > CHUNK_SIZE ? size + HEADER : CHUNK_SIZE;
        auto* bytes = static_cast<std::uint8_t*>(::operator new[](chunkSize, std::nothrow));
        if (bytes == nullptr) return nullptr;
        chunk_ = new (bytes) Chunk{chunk_};
        at_ = bytes + HEADER;
        left_ = chunkSize - HEADER;
    }
    std::uint8_t* block = at_;
    at_ += size;
    left_ -= size;
    return block;
}

}  // namespace sfx::platform
