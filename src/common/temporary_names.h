// The names that sfx gives what it writes on its way: a volume before it is renamed
// into place, and sfx extract's private directory. Each begins with one prefix that
// mixes the cases, which no stored name can after the stub's upper-casing, nor after
// a lowering; so a build never packs one that an interrupted run left behind.
#pragma once

#include <string_view>

namespace sfx::common {

inline constexpr std::string_view TEMPORARY_PREFIX = ".sfx-Temporary-";

inline bool isTemporaryName(std::string_view name) { return name.starts_with(TEMPORARY_PREFIX); }

}  // namespace sfx::common
