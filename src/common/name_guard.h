// The guard on names from the volume: a group or file name that could reach outside
// the destination is refused before any directory or file is made for it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sfx::common {

enum class NameKind { Group, File };

// `name` is the name as copyUpper stored it (a vertical bar already a backslash).
// Refused: a leading backslash, a drive, a colon or '/' anywhere, an empty, "." or ".."
// component. A group name may be empty (the top-level group) and ends in a backslash;
// a file name's components must all be there.
bool isSafeName(std::span<const std::uint8_t> name, NameKind kind);

// The same refusals for a path as the host named it, which the extension block keeps:
// '/' between components, none of them empty, "." or "..", so it is relative too; and
// no NUL, which no host name can hold.
bool isSafeHostPath(std::string_view path);

}  // namespace sfx::common
