// The stub that goes first in every volume of a build, and where its fallbackSelfName
// field lies: behind the marker in the host stub as built, or wherever an existing
// volume's stub keeps its own name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pack/volume_plan.h"

namespace sfx::pack {

struct Stub {
    std::vector<std::uint8_t> bytes;
    std::size_t nameOffset = 0;  // the 13-byte field
    // The stub finds its own file by the host's path and opens the name in its field
    // only where the host cannot tell it (see selfNameFor).
    bool findsItself = false;
};

// The host stub as built, its field found behind its marker.
BuildStatus hostStub(std::vector<std::uint8_t> bytes, Stub& stub);

// The stub of an existing volume whose own file name is `volumeName`, given its bytes
// (those before its directory and its first member, as the reader finds them). The
// field lies at `nameOffset` when given; else where the volume's name, upper-cased,
// stands NUL-padded to the field's 13 bytes, exactly once; else behind the host
// stub's marker.
BuildStatus stubFromVolume(std::vector<std::uint8_t> bytes, std::string_view volumeName,
                           std::optional<std::size_t> nameOffset, Stub& stub);

// The stub's bytes with `name` in its field.
BuildStatus namedStub(const Stub& stub, std::string_view name, std::vector<std::uint8_t>& bytes);

}  // namespace sfx::pack
