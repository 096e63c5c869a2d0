// Setting a stub's fallbackSelfName field: the volume's own name, which the stub opens
// when the host cannot tell it its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pack/volume_plan.h"

namespace sfx::pack {

// Where the host stub keeps its field: right behind its marker, which must occur
// exactly once in `stub`. On failure, `at` is left alone.
BuildStatus findMarkedSelfName(std::span<const std::uint8_t> stub, std::size_t& at);

// Writes `name` and NULs into the 13 bytes at `at`. The name holds 1 to 12 characters.
BuildStatus writeSelfName(std::span<std::uint8_t> stub, std::size_t at, std::string_view name);

// Both: the field found behind its marker and set to `name`.
BuildStatus setFallbackSelfName(std::vector<std::uint8_t>& stub, std::string_view name);

}  // namespace sfx::pack
