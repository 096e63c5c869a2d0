// Patterns in the shell's manner, for sfx build's --exclude over the tree's paths and
// sfx extract's patterns over stored paths: `*` any run of characters, `?` one, `[abc]`,
// `[a-z]` and `[!abc]` (or `[^abc]`) one of a set or not of it. None of them matches a
// separator, so a `*` stays within one component.
#pragma once

#include <string_view>

namespace sfx::common {

struct PatternRules {
    // ASCII letters match in either case.
    bool foldCase = false;
    // A backslash is a separator as a slash is, on both sides; otherwise a backslash in
    // the pattern takes the next character as it is.
    bool backslashSeparates = false;
};

// Whether the whole of `text` matches the whole of `pattern`.
bool matchesShellPattern(std::string_view pattern, std::string_view text, PatternRules rules);

}  // namespace sfx::common
