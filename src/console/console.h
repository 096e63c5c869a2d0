// The Console: every byte the program writes for the user passes writeChar, which
// keeps `column` for the one-line mode whether or not the byte is shown.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace sfx::console {

class Console {
public:
    explicit Console(platform::Host& host) : host_(host) {}

    // Characters of 0x20 or more written since the last one below 0x20; wraps at 256.
    std::uint8_t column = 0;
    bool silent = false;

    void writeChar(std::uint8_t c);
    void writeCR() { writeChar(0x0D); }
    void writeString(const char* text);
    void writeString(const std::uint8_t* text);

private:
    platform::Host& host_;
};

}  // namespace sfx::console
