// The steps of a run: finding and loading the volume's directory, one pass per file
// spec, one extraction per selected file.
#pragma once

#include <cstdint>
#include <span>

#include "driver/output_path.h"
#include "driver/run_memory.h"
#include "driver/run_state.h"
#include "driver/walk_guard.h"
#include "platform/host.h"

namespace sfx::driver {

struct Run {
    Run(platform::Host& host, RunMemory& memory)
        : host(host), state(host), memory(memory), path(memory.pathBuffer),
          guard(memory.walkGuardBits), tail(host.commandTail()) {}

    platform::Host& host;
    RunState state;
    RunMemory& memory;
    OutputPath path;
    WalkGuard guard;
    std::span<std::uint8_t> tail;
};

// The path of the program's own volume: from the environment block behind the count
// word 1, or `fallbackSelfName` under DOS before 3, for another count word, or for a
// block whose strings or path do not end inside it.
const char* locateSelf(platform::Host& host, const char* fallbackSelfName);

void seekVolume(Run& run, std::int64_t offset, platform::SeekOrigin origin);
bool readVolume(Run& run, std::size_t bufferOffset, std::size_t count);

// Trailer, header and body into directoryBuffer; sets directorySize. Fails on a failed
// or short read, a wrong magic, or a directorySize below 8.
bool loadDirectory(Run& run);

enum class PassEnd { Complete, StopRun };

// Walks every group and record in stored order with the current spec and extracts the
// selected files; StopRun after a failed file under stopOnError.
PassEnd runPass(Run& run);

// One selected file, from output path to report line; true on success.
bool extractFile(Run& run, const std::uint8_t* fileName);

// The next token behind currentSpec that is neither an option nor the destination;
// false at the end of the command line.
bool advanceSpec(Run& run);

}  // namespace sfx::driver
