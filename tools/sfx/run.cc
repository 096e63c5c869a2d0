// sfx run: the stub's own driver over a volume, with the arguments as its command
// tail: the same files, console bytes and exit code as the volume's stub, whatever
// stub the volume carries. A volume made for DOS runs under DOS's limits.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "driver/run_stub.h"
#include "platform/dos_limits_host.h"
#include "platform/posix_host.h"
#include "reader/display_name.h"
#include "reader/stub_name.h"
#include "reader/stub_target.h"
#include "reader/volume_file.h"

namespace sfx::tool {

int runRun(std::span<char*> arguments) {
    CLI::App app("Extracts VOLUME exactly as its own stub would when started with ARG...: the stub's\n"
                 "driver runs here, with ARG joined by spaces as its command tail. The exit code is the\n"
                 "stub's, the number of files written modulo 256. Everything behind VOLUME goes to the\n"
                 "stub unchanged, options such as -s or -r too. A volume whose stub is made for DOS\n"
                 "runs as DOS would run it (see --dos).",
                 "sfx run");
    std::string volumePath;
    bool dos = false;
    app.add_flag("--dos", dos,
                 "run as DOS would, whatever the stub: paths and specs of at most 79 characters,\n"
                 "the command tail cut at 125, names cut to 8.3 where they are made, and no file\n"
                 "at a device's name (CON, NUL, COM1, ...); the default for a DOS stub");
    app.add_option("VOLUME", volumePath, "the volume to run")->required();
    app.prefix_command();
    app.footer("Arguments: ARG... the stub's own command line: destination, file specs, -s -r -e -n -l -c");
    if (std::optional<int> ended = parseArguments(app, arguments)) return *ended;
    const std::vector<std::string> stubArguments = app.remaining();

    const std::string shown = reader::escapeName(volumePath);
    reader::OpenedVolume opened = reader::openVolumeFile(volumePath);
    if (opened.status == reader::VolumeStatus::Unreadable) {
        std::fprintf(stderr, "sfx run: error: %s: %s\n", shown.c_str(), reader::describeOpenFailure(opened).c_str());
        return EXIT_USAGE;
    }
    // The stub runs all the same, as the volume would, and ends after its banner.
    if (opened.status != reader::VolumeStatus::Ok)
        std::fprintf(stderr, "sfx run: warning: %s: %s\n", shown.c_str(), reader::describeOpenFailure(opened).c_str());

    // Opened when the host cannot tell the volume's path; this host always can, so the
    // name matters only as the stub's own would.
    std::string fallback = std::filesystem::path(volumePath).filename().string();
    if (opened.status == reader::VolumeStatus::Ok)
        if (std::optional<std::string> name = reader::stubSelfName(opened.volume)) fallback = *name;

    platform::PosixHost host(stubArguments, volumePath);
    if (!dos && opened.status == reader::VolumeStatus::Ok)
        dos = reader::volumeStub(opened.volume).kind.target == reader::StubTarget::Dos;
    if (!dos) return driver::runStub(host, fallback.c_str());
    platform::DosLimitsHost dosHost(host);
    return driver::runStub(dosHost, fallback.c_str());
}

}  // namespace sfx::tool
