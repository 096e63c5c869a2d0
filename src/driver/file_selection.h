// File selection: the group test and the name test of a pass, by the current spec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::driver {

struct Selection {
    std::span<const std::uint8_t> tail;  // the command tail the spec is read from
    std::size_t currentSpec;             // token position; NO_TOKEN selects everything
    bool recurse;
    std::span<std::uint8_t> specBuffer;
};

struct SpecSplit {
    bool fits;                    // a spec too long for specBuffer selects nothing
    std::size_t directoryLength;  // d: up to and including the last backslash
    bool nameEmpty;
};

// Copies the spec into specBuffer and splits it at its last backslash.
SpecSplit loadSpec(const Selection& selection);

// `groupName` and `fileName` are NUL-terminated, where they lie in the directory.
bool matchGroup(const Selection& selection, const std::uint8_t* groupName);
bool matchName(const Selection& selection, const std::uint8_t* fileName);

}  // namespace sfx::driver
