// Setting a stub's fallbackSelfName field: the volume's own name, which the stub opens
// when the host cannot tell it its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/volume_plan.h"

namespace sfx::pack {

// Where the host stub keeps its field: right behind its marker, which must occur
// exactly once in `stub`. On failure, `at` is left alone.
BuildStatus findMarkedSelfName(std::span<const std::uint8_t> stub, std::size_t& at);

// Writes `name` and NULs into the 13 bytes at `at`. The name holds 1 to 12 characters.
BuildStatus writeSelfName(std::span<std::uint8_t> stub, std::size_t at, std::string_view name);

// What the field of the volume named `fileName` holds: the name upper-cased, where it
// fits. A stub that finds its own file by the host's path (`findsItself`, as those for
// Linux and Windows do) opens that name only where the host cannot tell it the path;
// for it, a longer name gives an 8.3 name made from it as --short-names makes one,
// volume `number` of a set (from 1; 0 for a lone volume, whose name then carries no
// number) keeping its "_N" (my-long-archive-name_2.run: MY-LON_2.RUN). None where
// the stub relies on the field, as DOS's does.
std::optional<std::string> selfNameFor(std::string_view fileName, std::size_t number, bool findsItself);

// Both: the field found behind its marker and set to `name`.
BuildStatus setFallbackSelfName(std::vector<std::uint8_t>& stub, std::string_view name);

}  // namespace sfx::pack
