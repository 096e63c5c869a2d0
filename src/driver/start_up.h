// The start of a run: finding the program's own volume and loading its directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/run.h"
#include "platform/host.h"

namespace sfx::driver {

// The path of the program's own volume: from the environment block behind the count
// word 1, or `fallbackSelfName` under DOS before 3, for another count word, or for a
// block whose strings or path do not end inside it.
const char* locateSelf(platform::Host& host, const char* fallbackSelfName);

void seekVolume(Run& run, std::int64_t offset, platform::SeekOrigin origin);
bool readVolume(Run& run, std::size_t bufferOffset, std::size_t count);

// Trailer, header and body into directoryBuffer; sets directorySize. Fails on a failed
// or short read, a wrong magic, or a directorySize below 8.
bool loadDirectory(Run& run);

}  // namespace sfx::driver
