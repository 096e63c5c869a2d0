// Members written by an encoder that shares no code with ours unpack to their
// expected bytes, through the faithful windows.
#include <gtest/gtest.h>

#include "member_runner.h"
#include "unpack/decode_memory.h"

namespace sfx::testing {
namespace {

const char* const INTEROP_MEMBERS[] = {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"};

TEST(Interop, EveryMemberUnpacksToItsOutput) {
    MemberRun run;  // one work area for all, as in a run of the stub
    for (const char* name : INTEROP_MEMBERS) {
        SCOPED_TRACE(name);
        Bytes member = readSharedFile(std::string("interop/") + name + ".jvq");
        Bytes expected = readSharedFile(std::string("interop/") + name + ".out");
        ASSERT_FALSE(member.empty());
        unpack::UnpackStatus status = run.unpack(member);
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(static_cast<std::uint32_t>(status.value), expected.size());
        EXPECT_TRUE(run.output() == expected);
    }
}

TEST(Interop, InMemoryDecoderGivesTheSameBytes) {
    auto work = std::make_unique<unpack::WorkArea>();
    for (const char* name : INTEROP_MEMBERS) {
        SCOPED_TRACE(name);
        Bytes member = readSharedFile(std::string("interop/") + name + ".jvq");
        Bytes expected = readSharedFile(std::string("interop/") + name + ".out");
        std::vector<std::uint8_t> output;
        EXPECT_TRUE(unpack::decodePackedMember(member, output, *work));
        EXPECT_TRUE(output == expected);
        // Into a caller's buffer: exactly the size fits; a byte less is damage.
        std::vector<std::uint8_t> buffer(expected.size());
        std::size_t produced = 0;
        EXPECT_TRUE(unpack::decodePackedMember(member, buffer, *work, produced));
        EXPECT_EQ(produced, expected.size());
        EXPECT_TRUE(buffer == expected);
        if (!expected.empty()) {
            EXPECT_FALSE(unpack::decodePackedMember(member, std::span(buffer).first(buffer.size() - 1), *work, produced));
            EXPECT_LT(produced, expected.size());
        }
    }
}

}  // namespace
}  // namespace sfx::testing
