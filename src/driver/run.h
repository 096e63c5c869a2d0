// The record of a run, in two layers: the memory claimed once at start, and the Run
// that the start-up, the passes and the extraction of each file share over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "driver/command_line.h"
#include "driver/output_path.h"
#include "platform/host.h"
#include "unpack/work_area.h"
#include "volume/name_index.h"
#include "volume/walk_guard.h"

namespace sfx::driver {

// The run's memory, claimed in one block and laid out in the stub's order:
// pathBuffer, specBuffer, directoryBuffer, the unpacker's work area (windows and
// tables), then the walk guard's bitmap and the index of the directory's names.
// Nothing else is allocated in a run.
class RunMemory {
public:
    // Both path and spec buffers get `pathLimit` bytes, the NUL included.
    explicit RunMemory(std::size_t pathLimit);
    ~RunMemory();
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    // False when the block could not be claimed.
    bool claimed() const { return block_ != nullptr; }

    std::span<std::uint8_t> pathBuffer;
    std::span<std::uint8_t> specBuffer;
    std::span<std::uint8_t> directoryBuffer;
    unpack::WorkArea* workArea = nullptr;
    std::span<std::uint8_t> walkGuardBits;
    volume::NameIndex* nameIndex = nullptr;  // built once, when the directory is loaded

private:
    std::uint8_t* block_ = nullptr;
};

// The one record of a run, from the parsed command line to the end. Tokens are read in
// place, so `tail` stays where the host keeps it for the whole run.
struct Run {
    Run(platform::Host& host, RunMemory& memory, std::span<std::uint8_t> tail, const CommandLine& commandLine)
        : host(host), memory(memory), tail(tail), commandLine(commandLine),
          currentSpec(commandLine.firstSpec), console(host), path(memory.pathBuffer),
          guard(memory.walkGuardBits) {
        console.silent = commandLine.options.silent;
    }

    platform::Host& host;
    RunMemory& memory;
    const std::span<std::uint8_t> tail;
    const CommandLine commandLine;

    std::size_t currentSpec;  // the spec of the pass; advanceSpec moves it
    platform::Handle volumeHandle = -1;
    std::uint16_t directorySize = 0;
    std::uint8_t successCount = 0;  // the exit code; wraps from 255 to 0
    console::Console console;       // holds the run's `column`
    OutputPath path;                // pathBuffer and the group's prefix in it
    volume::WalkGuard guard;

    const ExtractOptions& options() const { return commandLine.options; }
};

}  // namespace sfx::driver
