/*
 * Decides whether the aarch64 stub can run on this machine and builds the command that runs it.
 * missingAarch64 looks for the stub first and for the emulator second, and the SFX_NEEDS_AARCH64
 * macro turns its answer into a skip or, by way of crossStubsRequired, a failure. aarch64Command
 * searches the PATH again by itself and reports nothing, so a test must have seen missingAarch64
 * return none before it uses the command.
 */
#include "support/qemu_run.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace sfx::testing {

namespace fs = std::filesystem;

namespace {

// The emulator's full path, found on the PATH; empty when it is not there.
fs::path emulatorPath() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        // An empty entry, as between the colons of "/bin::/usr/bin", stands for the current
        // directory.
        fs::path candidate = fs::path(directory.empty() ? "." : directory) / "qemu-aarch64-static";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool onAarch64() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

}  // namespace

fs::path aarch64StubPath() { return fs::path(SFX_AARCH64_STUB_PATH); }

std::optional<std::string> missingAarch64() {
    std::error_code ec;
    if (!fs::is_regular_file(aarch64StubPath(), ec))
        return "no aarch64 stub at " + aarch64StubPath().string() +
               ": it is built where aarch64-linux-gnu-g++ is installed (scripts/install-deps.sh installs it)";
    if (!onAarch64() && emulatorPath().empty())
        return std::string("no qemu-aarch64-static on the PATH to run the aarch64 stub "
                           "(scripts/install-deps.sh installs qemu-user-static)");
    return std::nullopt;
}

bool crossStubsRequired() {
    const char* set = std::getenv("SFX_REQUIRE_CROSS_STUBS");
    // Unset, empty and "0" mean no; another value, even "false", means yes.
    return set != nullptr && *set != '\0' && std::string(set) != "0";
}

std::vector<std::string> aarch64Command(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> command;
    if (!onAarch64()) command.push_back(emulatorPath().string());
    command.push_back(program.string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace sfx::testing
