// The stub's upper-casing: every byte of 0x61 or more is lowered by 0x20, not the
// letters alone, so a vertical bar becomes a backslash and bytes above 0x7F change
// too. The stub copies names and tokens through it; the host matches existing names
// by it, and the builder stores only names that it leaves unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sfx::common {

constexpr std::uint8_t dosUpper(std::uint8_t c) { return c >= 0x61 ? static_cast<std::uint8_t>(c - 0x20) : c; }

// Every byte of `name` so converted; nothing is cut.
std::string dosUpper(std::string_view name);

}  // namespace sfx::common
