// Members written by an encoder that shares no code with ours unpack to their
// expected bytes, through the faithful windows and through the in-memory decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "member_runner.h"
#include "unpack/decode_memory.h"

namespace sfx::testing {
namespace {

struct Decoded {
    bool ok;
    Bytes output;  // what the decoder gave, as far as it got
};

struct InteropDecoder {
    const char* name;
    // Decodes `member`, which unpacks to `size` bytes, with the work area of `run`.
    std::function<Decoded(const Bytes& member, std::size_t size, MemberRun& run)> decode;
    bool roomForAll;  // false: the output has a byte less room than the data needs
};

const InteropDecoder INTEROP_DECODERS[] = {
    {"unpackMember through the windows",
     [](const Bytes& member, std::size_t size, MemberRun& run) {
         unpack::UnpackStatus status = run.unpack(member);
         bool sizeRight = static_cast<std::uint32_t>(status.value) == size;
         return Decoded{status.ok && sizeRight, run.output()};
     },
     true},
    {"decodePackedMember into a vector",
     [](const Bytes& member, std::size_t, MemberRun& run) {
         Bytes output;
         bool ok = unpack::decodePackedMember(member, output, *run.work);
         return Decoded{ok, output};
     },
     true},
    {"decodePackedMember into a buffer of the exact size",
     [](const Bytes& member, std::size_t size, MemberRun& run) {
         Bytes buffer(size);
         std::size_t produced = 0;
         bool ok = unpack::decodePackedMember(member, buffer, *run.work, produced);
         buffer.resize(produced);
         return Decoded{ok && produced == size, buffer};
     },
     true},
    {"decodePackedMember into a buffer a byte short",
     [](const Bytes& member, std::size_t size, MemberRun& run) {
         Bytes buffer(size - 1);
         std::size_t produced = 0;
         bool ok = unpack::decodePackedMember(member, buffer, *run.work, produced);
         buffer.resize(produced);
         return Decoded{ok, buffer};
     },
     false},
};

TEST(Interop, EveryDecoderGivesEveryMembersBytes) {
    SFX_NEEDS_SHARED("interop");
    for (const InteropDecoder& decoder : INTEROP_DECODERS) {
        MemberRun run;  // one work area for all members, as in a run of the stub
        for (const char* name : INTEROP_MEMBERS) {
            SCOPED_TRACE(std::string(decoder.name) + ", " + name);
            Bytes member = readSharedFile(std::string("interop/") + name + ".jvq");
            Bytes expected = readSharedFile(std::string("interop/") + name + ".out");
            ASSERT_FALSE(member.empty());
            if (!decoder.roomForAll && expected.empty()) continue;
            Decoded decoded = decoder.decode(member, expected.size(), run);
            EXPECT_EQ(decoded.ok, decoder.roomForAll);
            if (decoder.roomForAll) {
                EXPECT_TRUE(decoded.output == expected);
            } else {
                // Short of room: damage, with the same bytes before it.
                EXPECT_LT(decoded.output.size(), expected.size());
                EXPECT_TRUE(std::equal(decoded.output.begin(), decoded.output.end(), expected.begin()));
            }
        }
    }
}

}  // namespace
}  // namespace sfx::testing
