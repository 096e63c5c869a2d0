// Program entry of the stub: start-up, one pass per file spec, the end.
#pragma once

#include "platform/host.h"

namespace sfx::driver {

// Runs the stub on `host` and returns its exit code, the number of files written
// successfully modulo 256. `fallbackSelfName` is the volume's own file name, opened
// when the host cannot tell the program's path.
int runStub(platform::Host& host, const char* fallbackSelfName);

// The same, with the name that this program's own field holds.
int runStub(platform::Host& host);

}  // namespace sfx::driver
