// Text from outside (names from a volume, paths from a tree) as every message shows
// it: a byte that is no printable ASCII character is shown as an escape, so that none
// reaches the terminal as a control byte and a newline in a name never splits a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfx::common {

// Bytes below 0x20 and above 0x7E become \xHH; all others stand as they are.
std::string escapedText(std::string_view text);

// Text that sfx reads back, as the name map: the same escapes, and a backslash written
// as \\, so that every line is printable ASCII and unescapedText gives the bytes back
// exactly.
std::string escapedReversibly(std::string_view text);
// The bytes that escapedReversibly wrote (\t and \n are taken too); none for text that
// holds a backslash it could not have written, or a byte that is no printable ASCII.
std::optional<std::string> unescapedText(std::string_view text);

}  // namespace sfx::common
