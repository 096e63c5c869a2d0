// A hash of a file's bytes for finding files with the same bytes; equal hashes are
// then compared byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::pack {

std::uint64_t contentHash(std::span<const std::uint8_t> bytes);

// The same hash over bytes given in pieces, for a file read block by block: the
// pieces of `size` bytes in all give what contentHash gives for them whole.
class ContentHasher {
public:
    explicit ContentHasher(std::uint64_t size);
    void update(std::span<const std::uint8_t> bytes);
    std::uint64_t value() const;

private:
    std::uint64_t hash_;
    std::uint8_t pending_[8] = {};  // the start of a word that the next piece ends
    std::size_t pendingCount_ = 0;
};

}  // namespace sfx::pack
