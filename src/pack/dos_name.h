// DOS names for the builder: a host file or directory name becomes the upper-case
// 8.3 name the directory stores, or a clear reason why it cannot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfx::pack {

// The stored DOS name of a host name: upper-cased by the stub's own upper-casing,
// 1 to 8 characters, optionally a dot and 1 to 3 more, none that a DOS name cannot
// hold. A stored name is always left unchanged by that upper-casing, so that the stub
// writes the very name that the directory holds. On failure, `reason` says why.
std::optional<std::string> toDosName(std::string_view hostName, std::string& reason);

}  // namespace sfx::pack
