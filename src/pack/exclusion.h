// Leaving parts of a source tree out: --exclude patterns in the shell's manner, as
// tar and rsync take them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::pack {

// Whether `text` matches the shell pattern `pattern` (common/shell_pattern.h), with
// `\` taking the next character as it is. None of the wildcards matches a `/`. Case
// counts, as in the host's names.
bool matchesPattern(std::string_view pattern, std::string_view text);

// The --exclude patterns of one build. A pattern without a `/` is matched against the
// name of every file and directory in the tree; one with a `/` against the path below
// the source directory (`docs/*.tmp`). A pattern that ends in `/` matches directories
// alone. An excluded directory is left out with everything in it.
class Exclusion {
public:
    Exclusion() = default;
    explicit Exclusion(std::vector<std::string> patterns);

    // `path` is relative to the source directory, its components joined by `/`.
    bool excludes(std::string_view path, bool isDirectory);

    // The patterns that excluded nothing so far, as given: most likely mistyped.
    std::vector<std::string> unused() const;

private:
    struct Pattern {
        std::string given;
        std::string text;  // without a trailing '/'
        bool directoriesOnly;
        bool wholePath;
        bool used = false;
    };
    std::vector<Pattern> patterns_;
};

}  // namespace sfx::pack
