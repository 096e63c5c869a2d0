#include "common/name_guard.h"

namespace sfx::common {
namespace {

// The one rule of both forms of name: a component that is empty, "." or ".." could
// reach outside the destination.
bool isSafeComponent(std::span<const std::uint8_t> component) {
    if (component.empty()) return false;
    if (component.size() == 1 && component[0] == '.') return false;
    if (component.size() == 2 && component[0] == '.' && component[1] == '.') return false;
    return true;
}

}  // namespace

bool isSafeName(std::span<const std::uint8_t> name, NameKind kind) {
    if (kind == NameKind::Group && name.empty()) return true;
    for (std::uint8_t c : name)
        if (c == ':' || c == '/') return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '\\') continue;
        // The piece behind a group's final backslash is empty by the name's form; the
        // file name follows there.
        bool last = i == name.size();
        if (!(last && kind == NameKind::Group && start == i) &&
            !isSafeComponent(name.subspan(start, i - start)))
            return false;
        start = i + 1;
    }
    return true;
}

bool isSafeHostPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (!isSafeComponent(std::span<const std::uint8_t>(bytes + start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

}  // namespace sfx::common
