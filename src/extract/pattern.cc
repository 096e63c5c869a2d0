#include "extract/pattern.h"

#include <cstddef>

namespace sfx::extract {
namespace {

constexpr char SEPARATOR = '/';

char fold(char c) {
    if (c == '\\') return SEPARATOR;
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The set at pattern[p] (the '['), against c; `end` is set behind its ']'. A '['
// without its ']' is a plain character.
bool matchSet(std::string_view pattern, std::size_t p, char c, std::size_t& end, bool& isSet) {
    std::size_t i = p + 1;
    bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    const std::size_t first = i;
    bool matched = false;
    for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
        char low = fold(pattern[i]);
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = fold(pattern[i + 2]);
            i += 2;
        }
        if (low <= c && c <= high) matched = true;
    }
    isSet = i < pattern.size();
    end = i + 1;
    return isSet && c != SEPARATOR && matched != negated;
}

// The whole of `text` against the whole of `pattern`: iterative, with one point to
// go back to for the latest '*', which never crosses a separator.
bool matchWhole(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        const char c = fold(text[t]);
        if (p < pattern.size()) {
            const char q = pattern[p];
            if (q == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (q == '?' && c != SEPARATOR) {
                ++p, ++t;
                continue;
            }
            if (q == '[') {
                std::size_t end;
                bool isSet;
                if (matchSet(pattern, p, c, end, isSet)) {
                    p = end, ++t;
                    continue;
                }
                if (!isSet && c == '[') {
                    ++p, ++t;
                    continue;
                }
            } else if (q != '?' && fold(q) == c) {
                ++p, ++t;
                continue;
            }
        }
        // Back to the latest star, which takes one more character, never a separator.
        if (starP == std::string_view::npos || fold(text[starT]) == SEPARATOR) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view storedPath) {
    // "DOCS/" names the directory as "DOCS" does.
    while (!pattern.empty() && fold(pattern.back()) == SEPARATOR) pattern.remove_suffix(1);
    // The path itself, or any directory above it: each prefix that ends before a separator.
    for (std::size_t end = 0; end <= storedPath.size(); ++end) {
        if (end < storedPath.size() && fold(storedPath[end]) != SEPARATOR) continue;
        std::string_view prefix = storedPath.substr(0, end);
        if (!prefix.empty() && matchWhole(pattern, prefix)) return true;
    }
    return false;
}

}  // namespace sfx::extract
