#include "pack/dos_name.h"

#include <string_view>

#include "common/dos_upper.h"

namespace sfx::pack {

namespace {

// Printable characters that DOS file names cannot hold.
constexpr std::string_view FORBIDDEN = "\"*+,./:;<=>?[\\]|";

std::string describe(unsigned char c) {
    static const char HEX[] = "0123456789ABCDEF";
    if (c > 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
    return std::string("byte 0x") + HEX[c >> 4] + HEX[c & 0xF];
}

}  // namespace

std::optional<std::string> toDosName(std::string_view hostName, std::string& reason) {
    for (unsigned char c : hostName) {
        // Control bytes and spaces end a name for the stub; from 0x7B on the stub's
        // upper-casing turns a byte into another character (a vertical bar into a
        // backslash), so the file would come out under another name.
        if (c <= 0x20 || c >= 0x7B) {
            reason = "holds " + describe(c) + ", which a DOS name cannot hold";
            return std::nullopt;
        }
        if (c != '.' && FORBIDDEN.find(char(c)) != std::string_view::npos) {
            reason = "holds " + describe(c) + ", which a DOS name cannot hold";
            return std::nullopt;
        }
    }
    std::size_t dot = hostName.find('.');
    std::string_view base = hostName.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : hostName.substr(dot + 1);
    bool valid = !base.empty() && base.size() <= 8 && extension.find('.') == std::string_view::npos &&
                 (dot == std::string_view::npos || (!extension.empty() && extension.size() <= 3));
    if (!valid) {
        reason = "is not a DOS 8.3 name (1 to 8 characters, optionally a dot and 1 to 3 more)";
        return std::nullopt;
    }
    return common::dosUpper(hostName);
}

}  // namespace sfx::pack
