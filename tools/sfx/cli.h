// What every subcommand's parser shares: CLI11 over the arguments behind the command's
// name, --help on standard output with exit code 0, a usage error on standard error
// with exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"

namespace sfx::tool {

// The exit code when the command line ends the command (help or a usage error),
// nothing when the command goes on.
inline std::optional<int> parseArguments(CLI::App& app, std::span<char*> arguments) {
    // CLI11 takes a vector in reverse order.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return EXIT_OK;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for its options.\n", app.get_name().c_str(), error.what(),
                     app.get_name().c_str());
        return EXIT_USAGE;
    }
    return std::nullopt;
}

}  // namespace sfx::tool
