// A whole run of the stub over an in-memory volume and file system. The input is a
// fault (its kind and at which call), the command line up to the first LF, then the
// volume. Whatever they hold: every path handed to create or make-directory stays
// under the destination that the command line names, the exit code is at most the
// number of files created, the run ends once, and the volume is never written.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/copy_upper.h"
#include "driver/command_line.h"
#include "driver/run_stub.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "path_check.h"

namespace sfx::fuzz {
namespace {

// The destination prefix as the path builder must begin every path: the destination
// upper-cased, with a backslash behind it unless it ends in one or in a colon.
std::string destinationPrefix(std::span<const std::uint8_t> commandLine) {
    std::vector<std::uint8_t> tail = commandTailOf(commandLine);
    const driver::CommandLine parsed = driver::parseCommandLine(tail);
    std::vector<std::uint8_t> upper(4096);
    const common::CopyResult copy = common::copyUpper(driver::tokenText(tail, parsed.destination), upper);
    std::string prefix(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(copy.length));
    if (!prefix.empty() && prefix.back() != ':' && prefix.back() != '\\') prefix += '\\';
    return prefix;
}

}  // namespace
}  // namespace sfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx::fuzz;
    if (size < 2) return 0;
    const Fault fault = static_cast<Fault>(data[0] % 6);
    const unsigned nth = data[1];
    const std::uint8_t* lineEnd = std::find(data + 2, data + size, '\n');
    const std::span<const std::uint8_t> commandLine(data + 2, lineEnd);
    const std::span<const std::uint8_t> volume(lineEnd == data + size ? lineEnd : lineEnd + 1, data + size);

    MemoryHost host(volume, commandLine);
    host.setFault(fault, nth);
    const int code = sfx::driver::runStub(host, "ARCSET_1.EXE");

    FUZZ_CHECK(host.terminateCalls == 1 && code == host.exitCode);
    FUZZ_CHECK(host.created.size() >= 256 || static_cast<std::size_t>(code) <= host.created.size());
    FUZZ_CHECK(!host.volumeWritten);
    FUZZ_CHECK(std::equal(volume.begin(), volume.end(), host.volume.begin(), host.volume.end()));

    const std::string prefix = destinationPrefix(commandLine);
    for (const MemoryHost::Named& asked : host.asked) {
        FUZZ_CHECK(asked.trustedLength <= asked.path.size() && asked.trustedLength <= prefix.size());
        FUZZ_CHECK(asked.path.compare(0, asked.trustedLength, prefix, 0, asked.trustedLength) == 0);
        // Short of the whole prefix only on the destination's own chain.
        if (asked.trustedLength < prefix.size()) {
            FUZZ_CHECK(asked.path.size() == asked.trustedLength);
            continue;
        }
        if (asked.path.size() > asked.trustedLength) FUZZ_CHECK(staysInside(asked.path.substr(asked.trustedLength)));
    }
    return 0;
}
