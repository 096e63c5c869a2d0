// What every subcommand's parser shares: CLI11 over the arguments behind the command's
// name, --help on standard output with exit code 0, a usage error on standard error
// with exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "reader/display_name.h"
#include "reader/set_identity.h"

namespace sfx::tool {

// -j N as every subcommand takes it: a count from 1 to 9999; without -j, one thread
// per processor.
inline CLI::Validator jobCount() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 4 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && std::stoul(text) != 0) return {};
            return "needs a count from 1 to 9999, not '" + reader::escapeName(text) + "'";
        },
        "N");
}

// A command line that makes no sense, told as every subcommand tells it: the command,
// the problem, and where its options are.
inline int usageError(const CLI::App& app, const std::string& message) {
    std::fprintf(stderr, "%s: error: %s\nRun '%s --help' for its options.\n", app.get_name().c_str(),
                 message.c_str(), app.get_name().c_str());
    return EXIT_USAGE;
}

// The exit code when the command line ends the command (help or a usage error),
// nothing when the command goes on. `unexpected` names what an argument that no
// option or positional takes is.
inline std::optional<int> parseArguments(CLI::App& app, std::span<char*> arguments,
                                         const char* unexpected = "unexpected argument") {
    // CLI11 takes a vector in reverse order.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return EXIT_OK;
    } catch (const CLI::ExtrasError&) {
        // CLI11's words name no argument plainly; ours name the first it did not take.
        std::string first;
        for (const std::string& argument : app.remaining()) {
            first = argument;
            break;
        }
        const bool option = first.size() > 1 && first[0] == '-';
        return usageError(app, std::string(option ? "unknown option" : unexpected) + " '" +
                                   reader::escapeName(first) + "'");
    } catch (const CLI::ValidationError& error) {
        // CLI11 says "--jobs: needs ..."; an option is named as sfx build names it.
        const std::string what = error.what();
        const std::size_t colon = what.find(": ");
        if (what.starts_with("-") && colon != std::string::npos)
            return usageError(app, "option '" + what.substr(0, colon) + "' " + what.substr(colon + 2));
        return usageError(app, what);
    } catch (const CLI::ParseError& error) {
        return usageError(app, error.what());
    }
    return std::nullopt;
}

// The volumes given to sfx `command`, each with the rest of its set as its extension
// block knows it; what is missing or foreign is an error, a volume left from an earlier
// build a warning, each on standard error.
inline std::vector<std::string> withTheirSets(const char* command, const std::vector<std::string>& given,
                                              bool& allFound) {
    const reader::ResolvedVolumes resolved =
        reader::givenWithTheirSets(std::vector<std::filesystem::path>(given.begin(), given.end()));
    for (const std::string& warning : resolved.warnings)
        std::fprintf(stderr, "sfx %s: warning: %s\n", command, warning.c_str());
    for (const std::string& problem : resolved.problems)
        std::fprintf(stderr, "sfx %s: error: %s\n", command, problem.c_str());
    allFound = resolved.problems.empty();
    return std::vector<std::string>(resolved.volumes.begin(), resolved.volumes.end());
}

}  // namespace sfx::tool
