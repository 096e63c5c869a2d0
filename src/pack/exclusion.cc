/*
 * Reduces each pattern once to a bare text and two flags, then tests a path against the whole
 * list. A hit marks its pattern for good. The list of unused patterns is read from those marks, so
 * it means something only after the tree has been walked.
 */
#include "pack/exclusion.h"

#include <utility>

#include "common/shell_pattern.h"

namespace sfx::pack {

bool matchesPattern(std::string_view pattern, std::string_view text) {
    return common::matchesShellPattern(pattern, text, common::PatternRules{});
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
        // The anchor is gone from the text by now, so the given form is asked too: "/a.txt" leaves
        // "a.txt", which still matches only at the top, while "docs/" leaves "docs", which matches
        // at any depth.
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
        // No early exit: when two patterns match a path both are marked, and neither is reported
        // as unused.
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
