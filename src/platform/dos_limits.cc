/*
 * Applies DOS's naming rules to text alone, without asking the file system. A path is walked once:
 * drive and separators are copied, and each component is cut and appended behind the same running
 * length.
 */
#include "platform/dos_limits.h"

#include <algorithm>
#include <cstdint>

#include "common/dos_upper.h"
#include "platform/windows_names.h"

namespace sfx::platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// One component cut to 8.3 behind `out`; false for a second dot.
bool cutComponent(std::string_view name, char* out, std::size_t& length) {
    std::size_t dot = name.find('.');
    if (name == "." || name == ".." || dot == std::string_view::npos) {
        // Without an extension the first 8 characters stay; "." and ".." are taken here so that
        // their dots do not count as one.
        std::size_t keep = name == "." || name == ".." || name.size() < DOS_NAME_LENGTH ? name.size() : DOS_NAME_LENGTH;
        for (std::size_t i = 0; i < keep; ++i) out[length++] = name[i];
        return true;
    }
    if (name.find('.', dot + 1) != std::string_view::npos) return false;
    for (std::size_t i = 0; i < dot && i < DOS_NAME_LENGTH; ++i) out[length++] = name[i];
    out[length++] = '.';
    // In "LONGNAME1.TEXT" the dot is at 9, so i runs from 10 to 12 and copies "TEX".
    for (std::size_t i = dot + 1; i < name.size() && i <= dot + DOS_EXTENSION_LENGTH; ++i) out[length++] = name[i];
    return true;
}

}  // namespace

bool isDosDevice(std::string_view component) {
    if (isReservedByWindows(component)) return true;
    // And DOS's clock, which Windows no longer names.
    constexpr std::string_view CLOCK = "CLOCK$";
    // Up to the first dot, so "clock$.txt" is compared as "clock$".
    std::string_view base = component.substr(0, component.find('.'));
    return base.size() == CLOCK.size() &&
           std::equal(base.begin(), base.end(), CLOCK.begin(),
                      [](char c, char clock) { return common::dosUpper(static_cast<std::uint8_t>(c)) == clock; });
}

bool cutToDosNames(std::string_view path, char* out, std::size_t& length) {
    length = 0;
    std::size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        out[length++] = path[0];
        out[length++] = ':';
        at = 2;
    }
    while (at < path.size()) {
        if (isSeparator(path[at])) {
            out[length++] = path[at++];
            continue;
        }
        std::size_t end = at;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        // On false, out holds the components cut so far, without a closing NUL.
        if (!cutComponent(path.substr(at, end - at), out, length)) return false;
        at = end;
    }
    out[length] = 0;
    return true;
}

}  // namespace sfx::platform
