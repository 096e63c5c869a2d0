#include <cstdio>
#include <span>
#include <string_view>

#include "commands.h"

namespace {

constexpr const char* USAGE =
    "Usage: sfx COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  build   make a self-extracting volume from a directory tree\n"
    "\n"
    "Run 'sfx COMMAND --help' for the options of a command.\n";

int runTool(std::span<char*> arguments) {
    if (arguments.empty()) {
        std::fputs(USAGE, stderr);
        return sfx::tool::EXIT_USAGE;
    }
    std::string_view command = arguments[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(USAGE, stdout);
        return sfx::tool::EXIT_OK;
    }
    if (command == "build") return sfx::tool::runBuild(arguments.subspan(1));
    std::fprintf(stderr, "sfx: unknown command '%s'\n\n%s", arguments[0], USAGE);
    return sfx::tool::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) { return runTool(std::span<char*>(argv + 1, argc - 1)); }
