#include "extract/pattern.h"

#include <cstddef>

#include "common/shell_pattern.h"

namespace sfx::extract {
namespace {

constexpr common::PatternRules STORED_PATHS{true, true};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view storedPath) {
    // "DOCS/" names the directory as "DOCS" does.
    while (!pattern.empty() && isSeparator(pattern.back())) pattern.remove_suffix(1);
    // The path itself, or any directory above it: each prefix that ends before a separator.
    for (std::size_t end = 0; end <= storedPath.size(); ++end) {
        if (end < storedPath.size() && !isSeparator(storedPath[end])) continue;
        std::string_view prefix = storedPath.substr(0, end);
        if (!prefix.empty() && common::matchesShellPattern(pattern, prefix, STORED_PATHS)) return true;
    }
    return false;
}

}  // namespace sfx::extract
