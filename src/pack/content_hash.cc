/*
 * Folds the input into a 64-bit value eight bytes at a time, starting from its size, and adds the
 * up to seven bytes left over singly. The one-shot function and the incremental class share both
 * steps. The class holds back an unfinished word between updates, so where the input is split does
 * not change the result.
 */
#include "pack/content_hash.h"

#include <algorithm>
#include <cstring>

namespace sfx::pack {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;

std::uint64_t mixWord(std::uint64_t hash, const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * MULTIPLIER;
    return hash ^ (hash >> 29);
}

// The bytes behind the last whole word, one at a time.
std::uint64_t finish(std::uint64_t hash, const std::uint8_t* at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ at[i]) * MULTIPLIER;
    return hash ^ (hash >> 32);
}

}  // namespace

std::uint64_t contentHash(std::span<const std::uint8_t> bytes) {
    // Without the size here, zero bytes would leave a hash of 0 at 0, and zero-filled inputs of
    // every length would hash alike.
    std::uint64_t hash = bytes.size() * MULTIPLIER;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) hash = mixWord(hash, bytes.data() + at);
    return finish(hash, bytes.data() + at, bytes.size() - at);
}

ContentHasher::ContentHasher(std::uint64_t size) : hash_(size * MULTIPLIER) {}

void ContentHasher::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::size_t at = 0;
    if (pendingCount_ > 0) {
        const std::size_t taken = std::min(8 - pendingCount_, bytes.size());
        std::memcpy(pending_ + pendingCount_, bytes.data(), taken);
        pendingCount_ += taken;
        at = taken;
        // Still short of a word: 3 pending bytes and a piece of 2 make 5, which wait for the next
        // piece.
        if (pendingCount_ < 8) return;
        hash_ = mixWord(hash_, pending_);
        pendingCount_ = 0;
    }
    for (; at + 8 <= bytes.size(); at += 8) hash_ = mixWord(hash_, bytes.data() + at);
    pendingCount_ = bytes.size() - at;
    if (pendingCount_ > 0) std::memcpy(pending_, bytes.data() + at, pendingCount_);
}

std::uint64_t ContentHasher::value() const { return finish(hash_, pending_, pendingCount_); }

}  // namespace sfx::pack
