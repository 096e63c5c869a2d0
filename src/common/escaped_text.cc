/*
 * Turns raw bytes into printable ASCII and back. Both writers share one loop and differ only in
 * whether a backslash is doubled. The reader walks the text once, taking one, two or four
 * characters for each byte it yields, and gives up at the first thing it cannot decode.
 */
#include "common/escaped_text.h"

namespace sfx::common {

namespace {

std::string escaped(std::string_view text, bool reversibly) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
        // Without the doubling, a literal \x41 in a name would read back as A.
        if (reversibly && c == '\\') {
            shown += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            shown += char(c);
        } else {
            shown += "\\x";
            shown += HEX[c >> 4];
            shown += HEX[c & 0xF];
        }
    }
    return shown;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string escapedText(std::string_view text) { return escaped(text, false); }

std::string escapedReversibly(std::string_view text) { return escaped(text, true); }

std::optional<std::string> unescapedText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        if (c != '\\') {
            bytes += char(c);
            continue;
        }
        // A lone backslash at the end gives NUL here, which matches no escape and is refused
        // below.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '\\' || next == 't' || next == 'n') {
            bytes += next == '\\' ? '\\' : next == 't' ? '\t' : '\n';
            i += 1;
            continue;
        }
        const int high = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        const int low = i + 3 < text.size() ? hexDigit(text[i + 3]) : -1;
        if (next != 'x' || high < 0 || low < 0) return std::nullopt;
        bytes += char(high << 4 | low);
        // Skips the x and both digits; the loop's own step takes the backslash.
        i += 3;
    }
    return bytes;
}

}  // namespace sfx::common
