// A DOS path as the stub hands it to the host, taken apart into the components that a
// backend looks up one by one on its own file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sfx::platform {

struct DosPathComponent {
    std::string_view name;
    // Offset in the DOS path just behind the component's last character: the component
    // lies wholly inside a prefix of `trustedLength` characters when end <= trustedLength.
    std::size_t end = 0;
};

// Backslashes (and slashes) separate components; a leading letter and colon names
// the host's one file system, so "X:" alone is the current directory and "X:\" the
// root. Empty components (doubled separators) are passed over. The empty path names
// nothing.
class DosPathComponents {
public:
    explicit DosPathComponents(std::string_view path);

    bool valid() const { return !path_.empty(); }
    bool absolute() const { return absolute_; }
    // The next component; false behind the last one.
    bool next(DosPathComponent& component);
    // Where the last component begins: the text before it names the directory that
    // holds it. The path's length when it has no component.
    std::size_t lastStart() const;
    // The last component, the name of what is opened, created or made; empty when the
    // path has none.
    std::string_view last() const;

private:
    std::string_view path_;
    std::size_t at_ = 0;
    bool absolute_ = false;
};

}  // namespace sfx::platform
