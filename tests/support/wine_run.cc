/*
 * Finds Wine, gives it a prefix and runs Windows programs under it. The work is done once, in
 * wine(), on the first call of missingWine or wineCommand, and later calls share the result. It
 * also sets variables in the test program's own environment, which is how Wine learns of the
 * prefix. wineCommand uses whatever program was found, so missingWine must have returned none
 * before it.
 */
#include "support/wine_run.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "support/scratch_directory.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

std::optional<fs::path> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without a PATH there are no entries to read, and nothing is found.
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Headless and quiet: no display, no debug channels, and neither the .NET nor the
// HTML runtime offered to be installed when the prefix is made.
void setWineEnvironment(const fs::path& prefix) {
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // Nothing after the equals sign means that neither library is loaded.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
}

// The prefix of this test program, when it makes its own: its server is ended and the
// prefix removed when the program ends.
struct OwnPrefix {
    ScratchDirectory directory{"wine"};
    fs::path wineserver;
    // The destructor's body runs before the members are destroyed, so the server is ended while
    // its prefix still exists.
    ~OwnPrefix() {
        if (!wineserver.empty() && !directory.path().empty()) {
            // The server to end is picked by WINEPREFIX, which setWineEnvironment has set; the
            // quotes keep a path with spaces in one piece.
            std::string kill = "'" + wineserver.string() + "' -k >/dev/null 2>&1";
            (void)std::system(kill.c_str());
        }
    }
};

// Usable when `missing` is empty; `own` stays null when the prefix comes from SFX_WINE_PREFIX.
struct Wine {
    fs::path program;
    std::optional<std::string> missing;
    std::unique_ptr<OwnPrefix> own;
};

Wine& wine() {
    // A static local, so the search runs once, and its destruction at program exit cleans up a
    // prefix made here.
    static Wine found = [] {
        Wine w;
        if (!fs::exists(windowsStubPath())) {
            w.missing = "no Windows stub at " + windowsStubPath().string() + " (is mingw-w64 installed? "
                        "scripts/install-deps.sh installs it)";
            return w;
        }
        std::optional<fs::path> program = onPath("wine");
        if (!program) program = onPath("wine64");
        if (!program) {
            w.missing = "wine is not installed (scripts/install-deps.sh installs it)";
            return w;
        }
        w.program = *program;
        const char* shared = std::getenv("SFX_WINE_PREFIX");
        // A named folder without drive_c is not a finished prefix, so the program then makes its
        // own.
        if (shared != nullptr && fs::exists(fs::path(shared) / "drive_c")) {
            setWineEnvironment(shared);
            return w;
        }
        w.own = std::make_unique<OwnPrefix>();
        if (w.own->directory.path().empty()) {
            w.missing = "no temporary directory for a Wine prefix";
            return w;
        }
        fs::path prefix = w.own->directory.path() / "prefix";
        setWineEnvironment(prefix);
        std::optional<fs::path> boot = onPath("wineboot"), server = onPath("wineserver");
        // Recorded before wineboot runs, so that a server is ended even when making the prefix
        // fails.
        if (server) w.own->wineserver = *server;
        // Without wineboot the empty Outcome leads to the same drive_c check, which then reports
        // the failure.
        Outcome booted = boot ? runProcess({boot->string(), "-i"}, w.own->directory.path(), w.own->directory.path())
                              : Outcome{};
        // Its exit code says nothing: without the 32-bit half of Wine it fails after the
        // prefix is made.
        if (!fs::exists(prefix / "drive_c"))
            w.missing = "wineboot could not make a prefix: " + booted.err;
        return w;
    }();
    return found;
}

}  // namespace

fs::path windowsStubPath() { return SFX_WINDOWS_STUB_PATH; }

std::optional<std::string> missingWine() { return wine().missing; }

bool wineRequired() {
    const char* required = std::getenv("SFX_REQUIRE_CROSS_STUBS");
    return required != nullptr && *required != 0 && std::string(required) != "0";
}

std::vector<std::string> wineCommand(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {wine().program.string(), program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

Outcome runUnderWine(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                     const fs::path& scratch) {
    return runProcess(wineCommand(program, args), cwd, scratch);
}

}  // namespace sfx::testing
