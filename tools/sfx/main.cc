#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string_view>
#include <thread>

#include "commands.h"
#include "platform/interrupt_cleanup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace {

struct Command {
    std::string_view name;
    int (*run)(std::span<char*>);
    const char* summary;
};

constexpr Command COMMANDS[] = {
    {"build", sfx::tool::runBuild, "make a self-extracting volume from a directory tree"},
    {"list", sfx::tool::runList, "list the groups and files of volumes"},
    {"test", sfx::tool::runTest, "check every member and the structure of volumes, writing nothing"},
    {"extract", sfx::tool::runExtract, "extract volumes, or a whole set given its first volume"},
    {"run", sfx::tool::runRun, "extract a volume exactly as its own stub would, on this host"},
};

void printUsage(std::FILE* out) {
    std::fputs("Usage: sfx COMMAND [OPTIONS] [ARGUMENTS]\n"
               "       sfx --help | --version\n"
               "\n"
               "Commands:\n",
               out);
    for (const Command& command : COMMANDS)
        std::fprintf(out, "  %-8s %s\n", command.name.data(), command.summary);
    std::fputs("\nRun 'sfx COMMAND --help' for the options of a command; sfx(1) has them all.\n", out);
}

// A run that ends on an exception nothing catches, on any thread (memory the host will
// not give): one line on standard error, what the command made on its way removed as
// for Ctrl-C, and the exit status of a failure, in place of an abort that leaves a
// hidden temporary behind.
[[noreturn]] void endOnUncaught() {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    // Another thread may end the same way meanwhile; the first ends the process.
    if (ending.test_and_set()) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    try {
        if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
        std::fputs("sfx: error: ended on an unexpected failure\n", stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("sfx: error: out of memory\n", stderr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sfx: error: %s\n", failure.what());
    } catch (...) {
        std::fputs("sfx: error: ended on an unexpected failure\n", stderr);
    }
    sfx::platform::removeRegistered();
    std::_Exit(sfx::tool::EXIT_FAILED);
}

// Under a limit on the address space, every thread allocates from one arena: glibc
// reserves 64 MB of address space for each arena beyond the first, whatever it then
// holds, so that a few threads' arenas alone would take a limit of 100 MB.
void fitAllocationToTheAddressSpace() {
#if defined(__GLIBC__)
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
}

int runTool(std::span<char*> arguments) {
    if (arguments.empty()) {
        printUsage(stderr);
        return sfx::tool::EXIT_USAGE;
    }
    std::string_view name = arguments[0];
    if (name == "-h" || name == "--help" || name == "help") {
        printUsage(stdout);
        return sfx::tool::EXIT_OK;
    }
    if (name == "-V" || name == "--version") {
        std::printf("sfx %s\n", SFX_VERSION);
        return sfx::tool::EXIT_OK;
    }
    for (const Command& command : COMMANDS)
        if (name == command.name) return command.run(arguments.subspan(1));
    std::fprintf(stderr, "sfx: unknown command '%s'\n\n", arguments[0]);
    printUsage(stderr);
    return sfx::tool::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C, SIGTERM and SIGHUP remove what a command made on its way, then end it.
    sfx::platform::removeOnInterrupt();
    std::set_terminate(endOnUncaught);
    fitAllocationToTheAddressSpace();
    return runTool(std::span<char*>(argv + 1, argc - 1));
}
