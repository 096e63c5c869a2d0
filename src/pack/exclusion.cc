#include "pack/exclusion.h"

#include <utility>

namespace sfx::pack {

namespace {

constexpr std::size_t NONE = std::string_view::npos;

// Whether the one-character element of `pattern` at `p` (a character, `?`, a set or an
// escaped character) matches `c`; `next` is where the element ends.
bool elementMatches(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
    next = p + 1;
    if (c == '/') return pattern[p] == '/';
    if (pattern[p] == '?') return true;
    if (pattern[p] == '\\' && p + 1 < pattern.size()) {
        next = p + 2;
        return pattern[p + 1] == c;
    }
    if (pattern[p] != '[') return pattern[p] == c;
    std::size_t at = p + 1;
    bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
    if (negated) ++at;
    bool found = false;
    // A ']' right behind the opening stands for itself.
    for (std::size_t i = at; i < pattern.size(); ++i) {
        if (pattern[i] == ']' && i > at) {
            next = i + 1;
            return found != negated;
        }
        auto low = static_cast<unsigned char>(pattern[i]);
        auto high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = static_cast<unsigned char>(pattern[i + 2]);
            i += 2;
        }
        auto u = static_cast<unsigned char>(c);
        if (u >= low && u <= high) found = true;
    }
    return c == '[';  // never closed: the '[' stands for itself
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view text) {
    // On a mismatch the latest '*' takes one more character, unless that is a '/'.
    std::size_t p = 0, t = 0, next = 0;
    std::size_t starP = NONE, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() && elementMatches(pattern, p, text[t], next)) {
            p = next;
            ++t;
        } else if (starP != NONE && text[starT] != '/') {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Exclusion::Exclusion(std::vector<std::string> patterns) {
    for (std::string& given : patterns) {
        Pattern pattern;
        pattern.text = given;
        pattern.directoriesOnly = !given.empty() && given.back() == '/';
        while (!pattern.text.empty() && pattern.text.back() == '/') pattern.text.pop_back();
        // A leading "./" or "/" anchors the pattern at the source directory.
        if (pattern.text.starts_with("./")) pattern.text.erase(0, 2);
        while (pattern.text.starts_with('/')) pattern.text.erase(0, 1);
        pattern.wholePath = pattern.text.find('/') != std::string::npos || given.starts_with('/') ||
                            given.starts_with("./");
        pattern.given = std::move(given);
        patterns_.push_back(std::move(pattern));
    }
}

bool Exclusion::excludes(std::string_view path, bool isDirectory) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    bool excluded = false;
    for (Pattern& pattern : patterns_) {
        if (pattern.directoriesOnly && !isDirectory) continue;
        if (matchesPattern(pattern.text, pattern.wholePath ? path : name)) pattern.used = excluded = true;
    }
    return excluded;
}

std::vector<std::string> Exclusion::unused() const {
    std::vector<std::string> unused;
    for (const Pattern& pattern : patterns_)
        if (!pattern.used) unused.push_back(pattern.given);
    return unused;
}

}  // namespace sfx::pack
