/*
 * Matches a whole text against a wildcard pattern in one loop, without recursion. The loop walks
 * both strings, asks elementMatches about each single-character element, and remembers only the
 * latest star to fall back to. Literal characters and range ends of the pattern are folded just as
 * the text is, so the case and separator rules hold on both sides.
 */
#include "common/shell_pattern.h"

#include <cstddef>

namespace sfx::common {

namespace {

constexpr std::size_t NONE = std::string_view::npos;
constexpr char SEPARATOR = '/';

class Matcher {
public:
    Matcher(std::string_view pattern, PatternRules rules) : pattern_(pattern), rules_(rules) {}

    bool matches(std::string_view text) const {
        // On a mismatch the latest '*' takes one more character, unless that is a separator.
        std::size_t p = 0, t = 0, next = 0;
        std::size_t starP = NONE, starT = 0;
        while (t < text.size()) {
            char c = fold(text[t]);
            if (p < pattern_.size() && pattern_[p] == '*') {
                starP = ++p;
                starT = t;
            } else if (p < pattern_.size() && elementMatches(p, c, next)) {
                p = next;
                ++t;
            } else if (starP != NONE && fold(text[starT]) != SEPARATOR) {
                // Retries behind the star with one more character given to it: for *ab on aab, b
                // fails against the second a, so starT moves to 1 and ab matches from there.
                p = starP;
                t = ++starT;
            } else {
                return false;
            }
        }
        while (p < pattern_.size() && pattern_[p] == '*') ++p;
        // Whatever is left besides stars would need a character that the text no longer has.
        return p == pattern_.size();
    }

private:
    char fold(char c) const {
        if (c == '\\' && rules_.backslashSeparates) return SEPARATOR;
        if (rules_.foldCase && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        return c;
    }

    // Whether the one-character element at `p` (a character, `?`, a set or an escaped
    // character) matches the folded `c`; `next` is where the element ends.
    bool elementMatches(std::size_t p, char c, std::size_t& next) const {
        next = p + 1;
        char q = pattern_[p];
        // Decided before ? and the sets, so neither can take a separator, not even [!a].
        if (c == SEPARATOR) return fold(q) == SEPARATOR;
        if (q == '?') return true;
        if (q == '\\' && !rules_.backslashSeparates && p + 1 < pattern_.size()) {
            next = p + 2;
            return fold(pattern_[p + 1]) == c;
        }
        if (q != '[') return fold(q) == c;
        std::size_t at = p + 1;
        bool negated = at < pattern_.size() && (pattern_[at] == '!' || pattern_[at] == '^');
        if (negated) ++at;
        bool found = false;
        // A ']' right behind the opening stands for itself.
        for (std::size_t i = at; i < pattern_.size(); ++i) {
            if (pattern_[i] == ']' && i > at) {
                next = i + 1;
                return found != negated;
            }
            auto low = static_cast<unsigned char>(fold(pattern_[i]));
            auto high = low;
            // A '-' just before the closing bracket is an ordinary member: [a-] holds a and '-'.
            if (i + 2 < pattern_.size() && pattern_[i + 1] == '-' && pattern_[i + 2] != ']') {
                high = static_cast<unsigned char>(fold(pattern_[i + 2]));
                i += 2;
            }
            // Compared unsigned, so that bytes above 0x7F sort behind ASCII in a range.
            auto u = static_cast<unsigned char>(c);
            if (u >= low && u <= high) found = true;
        }
        return c == '[';  // never closed: the '[' stands for itself
    }

    std::string_view pattern_;
    PatternRules rules_;
};

}  // namespace

bool matchesShellPattern(std::string_view pattern, std::string_view text, PatternRules rules) {
    return Matcher(pattern, rules).matches(text);
}

}  // namespace sfx::common
