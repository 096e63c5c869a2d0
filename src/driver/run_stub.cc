#include "driver/run_stub.h"

#include "console/report_line.h"
#include "driver/command_line.h"
#include "driver/extraction.h"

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

    Run run(host, memory);
    parseCommandLine(run.tail, run.state);
    run.state.console.silent = run.state.options.silent;
    console::writeBanner(run.state.console);

    std::optional<platform::Handle> volumeHandle = host.open(locateSelf(host, fallbackSelfName));
    if (!volumeHandle) return endRun(host, run.state.successCount);
    // The volume stays open for the whole run; the host closes it at the end.
    run.state.volumeHandle = *volumeHandle;
    if (!loadDirectory(run)) return endRun(host, run.state.successCount);

    do {
        if (runPass(run) == PassEnd::StopRun) break;
    } while (advanceSpec(run));
    return endRun(host, run.state.successCount);
}

}  // namespace sfx::driver
