// The table of volumes and command lines that every build of the stub runs against
// the host stub: each row's volume behind each stub, the same arguments and the same
// destination as it stood before the run, and the two must leave the same tree (files,
// directories, links), write the same console bytes and end with the same exit code.
// The aarch64 stub runs it under qemu, the Windows stub under Wine.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace sfx::testing {

struct StubCase {
    const char* name;
    std::function<Bytes(const Bytes&)> volume;
    std::vector<std::string> args;
    int exitCode;  // what both give, so that the case shows what it was made for
    std::function<void(const std::filesystem::path&)> prepare = nullptr;
    const char* needsShared = nullptr;
    bool inItsDirectory = false;  // run where the volume lies, by its bare name
};

void PrintTo(const StubCase& c, std::ostream* os);

std::span<const StubCase> stubCases();

struct StubRun {
    Outcome outcome;
    std::map<std::string, std::string> tree;  // the run's directory and the sentinels beside it
    bool volumeWhole = false;
};

// How a stub other than the host's is started: the command for `program` and `args`.
using StubCommand = std::function<std::vector<std::string>(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args)>;

// The row's `volume` run in a box of its own: box/VOLUME.EXE, box/sentinel/ and
// box/here/, where the run starts (or box/, by the volume's bare name); by `command`,
// or as a process of this host where it is empty.
StubRun runIn(const std::filesystem::path& box, const Bytes& volume, const StubCase& c,
              const StubCommand& command = {});

}  // namespace sfx::testing
