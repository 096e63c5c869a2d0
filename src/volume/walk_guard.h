// The walk guard: one bit per directory offset, set for every group and record that a
// walk visits, so a looping chain ends the walk and no record is visited twice in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace sfx::volume {

// One bit for each offset of the 64 KB directory.
constexpr std::size_t WALK_GUARD_SIZE = 0x10000 / 8;

class WalkGuard {
public:
    explicit WalkGuard(std::span<std::uint8_t> bits) : bits_(bits) {}

    void clear() { std::memset(bits_.data(), 0, bits_.size()); }

    // False when `offset` was visited before in this walk.
    bool visit(std::uint32_t offset) {
        std::uint8_t& byte = bits_[offset >> 3];
        std::uint8_t bit = static_cast<std::uint8_t>(1u << (offset & 7));
        if (byte & bit) return false;
        byte |= bit;
        return true;
    }

private:
    std::span<std::uint8_t> bits_;
};

}  // namespace sfx::volume
