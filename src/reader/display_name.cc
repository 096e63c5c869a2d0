#include "reader/display_name.h"

namespace sfx::reader {

std::string escapeName(std::string_view name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 0x20 && c <= 0x7E) {
            shown += char(c);
        } else {
            shown += "\\x";
            shown += HEX[c >> 4];
            shown += HEX[c & 0xF];
        }
    }
    return shown;
}

}  // namespace sfx::reader
