// Patterns over the stored paths of a volume, in the shell's manner: "*" any run of
// characters within one component, "?" one character, "[...]" one of a set ("[!...]"
// or "[^...]" one not in it). "/" and "\" both part components, and case does not
// matter. A pattern that matches a directory selects everything below it.
#pragma once

#include <string_view>

namespace sfx::extract {

bool matchesPattern(std::string_view pattern, std::string_view storedPath);

}  // namespace sfx::extract
