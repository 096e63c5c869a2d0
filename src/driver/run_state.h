// The one record of a run, shared by the start-up, the passes and the Parts they call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "platform/host.h"

namespace sfx::driver {

struct ExtractOptions {
    bool silent = false;
    bool recurse = false;
    bool stopOnError = false;
    bool nameOnly = false;
    bool oneLine = false;
    bool keepPacked = false;
};

// Tokens are positions in the command tail; position 0, the length byte that the
// parser clears, is the empty token that stands for "none".
constexpr std::size_t NO_TOKEN = 0;

struct RunState {
    explicit RunState(platform::Host& host) : console(host) {}

    platform::Handle volumeHandle = -1;
    std::uint16_t directorySize = 0;
    std::size_t destination = NO_TOKEN;
    std::size_t currentSpec = NO_TOKEN;
    std::uint8_t successCount = 0;  // the exit code; wraps from 255 to 0
    ExtractOptions options;
    console::Console console;  // holds the run's `column`
};

}  // namespace sfx::driver
