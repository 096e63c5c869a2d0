// Runs one member through unpackMember on the fake host: the volume holds the member
// alone, the output file is created fresh, and faults can be set before the call.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "unpack/unpack_member.h"

namespace sfx::testing {

inline Bytes readSharedFile(const std::string& name) {
    std::ifstream file(std::string(SFX_SHARED_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct MemberRun {
    FakeHost host;
    std::unique_ptr<unpack::WorkArea> work = std::make_unique<unpack::WorkArea>();

    // Unpacks `member` (with anything behind it) and returns the status; the output
    // file's bytes are in output().
    unpack::UnpackStatus unpack(const Bytes& member, bool keepPacked = false) {
        host.files["VOLUME"] = member;
        platform::Handle volume = *host.open("VOLUME");
        platform::Handle out = *host.create("OUT", 0);
        unpack::UnpackStatus status = unpack::unpackMember(host, volume, out, *work, keepPacked);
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
