// A DOS path as the stub hands it to the host, split into the components that a
// backend looks up one by one on its own file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::platform {

struct DosPathComponent {
    std::string name;
    // Offset in the DOS path just behind the component's last character: the component
    // lies wholly inside a prefix of `trustedLength` characters when end <= trustedLength.
    std::size_t end;
};

struct DosPath {
    bool absolute = false;  // from the root, not from the current directory
    std::vector<DosPathComponent> components;  // empty: the starting directory itself
};

// Backslashes (and slashes) separate components; a leading letter and colon names
// the host's one file system, so "X:" alone is the current directory and "X:\" the
// root. Empty components (doubled separators) are dropped. The empty path names
// nothing: false.
bool parseDosPath(std::string_view dosPath, DosPath& parsed);

}  // namespace sfx::platform
