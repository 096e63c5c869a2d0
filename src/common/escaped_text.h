// Text from outside (names from a volume, paths from a tree) as every message shows
// it: a byte that is no printable ASCII character is shown as an escape, so that none
// reaches the terminal as a control byte and a newline in a name never splits a line.
#pragma once

#include <string>
#include <string_view>

namespace sfx::common {

// Bytes below 0x20 and above 0x7E become \xHH; all others stand as they are.
std::string escapedText(std::string_view text);

}  // namespace sfx::common
