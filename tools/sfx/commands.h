// The subcommands of sfx, one file each. Each takes the arguments behind its own name
// and returns the process's exit code.
#pragma once

#include <span>

namespace sfx::tool {

// Exit codes: success, a failure while working, a command line that makes no sense.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int runBuild(std::span<char*> arguments);
int runList(std::span<char*> arguments);
int runTest(std::span<char*> arguments);
int runExtract(std::span<char*> arguments);
// The exit code is the stub's: the number of files written, modulo 256.
int runRun(std::span<char*> arguments);

}  // namespace sfx::tool
