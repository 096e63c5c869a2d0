// File selection: the group test and the name test of a pass, by the current spec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::driver {

// The spec of a pass as copyUpper leaves it in specBuffer, split at its last
// backslash. The tail does not change in a pass, so one copy serves every test.
struct Selection {
    std::span<const std::uint8_t> spec;  // specBuffer, NUL-terminated when `fits`
    bool fits;                           // a spec too long for specBuffer selects nothing
    std::size_t directoryLength;         // d: up to and including the last backslash
    bool nameEmpty;
    bool recurse;
};

// Copies the spec at `currentSpec` in the tail (NO_TOKEN: none, which selects
// everything) into specBuffer and splits it.
Selection loadSpec(std::span<const std::uint8_t> tail, std::size_t currentSpec, bool recurse,
                   std::span<std::uint8_t> specBuffer);

// `groupName` and `fileName` are NUL-terminated, where they lie in the directory.
bool matchGroup(const Selection& selection, const std::uint8_t* groupName);
bool matchName(const Selection& selection, const std::uint8_t* fileName);

}  // namespace sfx::driver
