// Setting a stub's fallbackSelfName field: the volume's own name, which the stub opens
// when the host cannot tell it its path.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pack/volume_plan.h"

namespace sfx::pack {

// Finds the field behind its marker, which must occur exactly once in the stub, and
// writes the name and NULs into its 13 bytes. The name holds at most 12 characters.
BuildStatus setFallbackSelfName(std::vector<std::uint8_t>& stub, std::string_view name);

}  // namespace sfx::pack
