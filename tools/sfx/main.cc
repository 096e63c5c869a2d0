#include <cstdio>
#include <span>
#include <string_view>

#include "commands.h"
#include "platform/interrupt_cleanup.h"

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
    return runTool(std::span<char*>(argv + 1, argc - 1));
}
