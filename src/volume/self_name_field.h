// The stub's fallbackSelfName field: the volume's own file name, which the stub opens
// when the host cannot tell it its own path. The host stub keeps the 13-byte field
// right behind a unique marker, so that a builder can find it in the executable and
// write each volume's own name there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sfx::volume {

// 16 bytes that occur nowhere else in the stub.
inline constexpr char SELF_NAME_MARKER[16] = {'\xF5', 'S', 'F', 'X', '-', 'S', 'E', 'L',
                                              'F', '-', 'N', 'A', 'M', 'E', '-', '\xF5'};
constexpr std::size_t SELF_NAME_MARKER_SIZE = sizeof SELF_NAME_MARKER;
// Up to 12 characters of an 8.3 name and the NUL.
constexpr std::size_t SELF_NAME_FIELD_SIZE = 13;

struct SelfNameField {
    char marker[SELF_NAME_MARKER_SIZE];
    char name[SELF_NAME_FIELD_SIZE];
};

// Where the marker first stands in `stub`, from `from` on; none when it does not.
inline std::optional<std::size_t> findSelfNameMarker(std::span<const std::uint8_t> stub, std::size_t from = 0) {
    if (from > stub.size()) return std::nullopt;
    const auto* marker = reinterpret_cast<const std::uint8_t*>(SELF_NAME_MARKER);
    auto found = std::search(stub.begin() + static_cast<std::ptrdiff_t>(from), stub.end(), marker,
                             marker + SELF_NAME_MARKER_SIZE);
    if (found == stub.end()) return std::nullopt;
    return static_cast<std::size_t>(found - stub.begin());
}

}  // namespace sfx::volume
