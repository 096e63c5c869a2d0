#include "pack/dos_name.h"

#include <string_view>

#include "common/dos_upper.h"
#include "common/refused_characters.h"

namespace sfx::pack {

namespace {

// Beside the characters DOS refuses, those with a role in a path: the separators, the
// drive's colon and the extension's dot. The vertical bar lies past the range below.
constexpr std::string_view PATH_CHARACTERS = "./:\\";

std::string describe(unsigned char c) {
    static const char HEX[] = "0123456789ABCDEF";
    if (c > 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
    return std::string("byte 0x") + HEX[c >> 4] + HEX[c & 0xF];
}

}  // namespace

bool isDosNameCharacter(unsigned char c) {
    return c > 0x20 && c < 0x7B && common::DOS_REFUSED_CHARACTERS.find(char(c)) == std::string_view::npos &&
           PATH_CHARACTERS.find(char(c)) == std::string_view::npos;
}

std::optional<std::string> toDosName(std::string_view hostName, std::string& reason) {
    for (unsigned char c : hostName) {
        if (c != '.' && !isDosNameCharacter(c)) {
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
