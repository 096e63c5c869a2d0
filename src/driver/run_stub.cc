#include "driver/run_stub.h"

#include <optional>

#include "console/report_line.h"
#include "driver/command_line.h"
#include "driver/passes.h"
#include "driver/run.h"
#include "driver/self_name.h"
#include "driver/start_up.h"

namespace sfx::driver {
namespace {

// Every way the run ends passes here: the host's terminate with successCount.
int endRun(platform::Host& host, std::uint8_t successCount) { return host.terminate(successCount); }

}  // namespace

int runStub(platform::Host& host, const char* fallbackSelfName) {
    RunMemory memory(host.pathLimit());
    // As under DOS, which starts no program whose memory is not free: nothing is
    // written and nothing extracted.
    if (!memory.claimed()) return endRun(host, 0);

    std::span<std::uint8_t> tail = host.commandTail();
    Run run(host, memory, tail, parseCommandLine(tail));
    console::writeBanner(run.console);

    std::optional<platform::Handle> volumeHandle = host.open(locateSelf(host, fallbackSelfName));
    if (!volumeHandle) return endRun(host, run.successCount);
    // The volume stays open for the whole run; the host closes it at the end.
    run.volumeHandle = *volumeHandle;
    if (!loadDirectory(run)) return endRun(host, run.successCount);

    do {
        if (runPass(run) == PassEnd::StopRun) break;
    } while (advanceSpec(run));
    return endRun(host, run.successCount);
}

int runStub(platform::Host& host) {
    const SelfName fallbackSelfName = ownFallbackSelfName();
    return runStub(host, fallbackSelfName.data());
}

}  // namespace sfx::driver
