// Runs a volume the two ways the project ships it: the DOS stub under DOSBox, headless,
// and the host stub as a process. Each run works in a scratch folder of its own, so
// runs may go side by side.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace sfx::testing {

struct StubOutcome {
    int exitCode = -1;
    std::string console;  // standard output, byte for byte
    // The output tree: files by relative path ('/' between levels) with their bytes,
    // and directories as the path and a '/' with no bytes.
    std::map<std::string, std::string> tree;
};

enum class DosStart {
    ByFullPath,        // D:\VOLUME.EXE from C:, the drive of the output tree
    FromItsDirectory,  // VOLUME.EXE from D:, the volume's own drive
};

struct DosRun {
    DosRun(DosStart how = DosStart::ByFullPath, int version = 5) : start(how), dosMajorVersion(version) {}
    DosStart start;
    int dosMajorVersion;           // below 3 the stub opens its fallback name
    std::filesystem::path floppy;  // a disk image to mount as A:, if any
};

// The DOS stub, which the build assembles beside sfx.
std::filesystem::path dosStubPath();

// `volume` as D:\<volumeName> under DOSBox with `tail`, C: an empty scratch folder
// (or one made by `prepare`). The console goes to a file on a third drive, E:, and
// the exit code is recovered there by an IF ERRORLEVEL ladder.
StubOutcome runUnderDosBox(const std::filesystem::path& work, const std::string& volumeName, const Bytes& volume,
                           const std::string& tail, DosRun how = {});

// `volume` run by the host stub, by its full path, in an empty scratch folder with
// the tail's tokens as arguments.
StubOutcome runOnHost(const std::filesystem::path& work, const std::string& volumeName, const Bytes& volume,
                      const std::string& tail);

// `volume` run through `sfx run` with `options` before it, in an empty scratch folder,
// the tail handed on as one argument so that it reaches the driver exactly as typed.
StubOutcome runThroughSfxRun(const std::filesystem::path& work, const std::string& volumeName, const Bytes& volume,
                             const std::string& tail, const std::vector<std::string>& options = {});

// What follows the banner line, which ends CR LF LF; an empty console stays empty.
std::string reportLines(const std::string& console);

Bytes readFileBytes(const std::filesystem::path& path);

// Runs `argv` (found on the PATH) in `cwd`, with no standard input, standard output
// and error into `out` and `err` (they may be one file), and `environment` added. The
// exit code, or -1 when it did not exit in time: a stub that loops must not hang the
// suite.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::filesystem::path& out, const std::filesystem::path& err,
               const std::vector<std::string>& environment = {});

}  // namespace sfx::testing
