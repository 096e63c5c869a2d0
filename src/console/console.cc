#include "console/console.h"

namespace sfx::console {

void Console::writeChar(std::uint8_t c) {
    if (!silent) host_.writeChar(c);
    // Counted also under silent, so the one-line mode blanks what it would have shown.
    column = c < 0x20 ? 0 : static_cast<std::uint8_t>(column + 1);
}

void Console::writeString(const std::uint8_t* text) {
    for (; *text != 0; ++text) writeChar(*text);
}

void Console::writeString(const char* text) {
    writeString(reinterpret_cast<const std::uint8_t*>(text));
}

}  // namespace sfx::console
