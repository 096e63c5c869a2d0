// Runs one member through unpackMember on the fake host, through the stub's handles: the volume holds the member
// alone, the output file is created fresh, and faults can be set before the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/handle_io.h"
#include "support/fake_host.h"
#include "support/shared_files.h"
#include "unpack/unpack_member.h"

namespace sfx::testing {

// The members of an independent encoder in the shared folder: interop/NAME.jvq, and
// what it unpacks to, interop/NAME.out.
inline constexpr const char* INTEROP_MEMBERS[] = {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"};

struct MemberRun {
    FakeHost host;
    std::unique_ptr<unpack::WorkArea> work = std::make_unique<unpack::WorkArea>();

    // Unpacks `member` (with anything behind it) and returns the status; the output
    // file's bytes are in output().
    unpack::UnpackStatus unpack(const Bytes& member, bool keepPacked = false) {
        host.files["VOLUME"] = member;
        platform::Handle volume = *host.open("VOLUME");
        platform::Handle out = *host.create("OUT", 0);
        driver::HandleSource source(host, volume);
        driver::HandleSink sink(host, out);
        unpack::UnpackStatus status = unpack::unpackMember(source, sink, *work, keepPacked);
        host.close(out);
        host.close(volume);
        return status;
    }
    const Bytes& output() { return host.files["OUT"]; }
    // The sizes of the reads and writes made, in order: "read N" / "write N".
    std::vector<std::string> transfers() const {
        std::vector<std::string> calls;
        for (const std::string& entry : host.log)
            if (entry.rfind("read ", 0) == 0 || entry.rfind("write ", 0) == 0) calls.push_back(entry);
        return calls;
    }
};

}  // namespace sfx::testing
