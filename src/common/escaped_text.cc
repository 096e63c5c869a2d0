#include "common/escaped_text.h"

namespace sfx::common {

std::string escapedText(std::string_view text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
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

}  // namespace sfx::common
