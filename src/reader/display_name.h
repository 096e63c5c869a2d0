// Names from a volume as the sfx tool prints them: they come from outside, so a byte
// that is no printable ASCII character is shown as an escape and never reaches the
// terminal as a control byte.
#pragma once

#include <string>
#include <string_view>

namespace sfx::reader {

// Bytes below 0x20 and above 0x7E become \xHH; all others stand as they are.
std::string escapeName(std::string_view name);

}  // namespace sfx::reader
