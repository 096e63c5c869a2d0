// Members from the encoder, each checked for what it claims by the reference decoder
// and unpacked again by unpackMember on the fake host, which checks both CRCs, and by
// the in-memory decoder.
#include <gtest/gtest.h>

#include "pack/member_checks.h"
#include "pack/test_data.h"
#include "support/shared_files.h"

namespace sfx::pack {
namespace {

using testing::Bytes;

struct DataKind {
    const char* name;
    Bytes (*make)(std::size_t size, unsigned seed);
};

const DataKind DATA_KINDS[] = {
    {"random", testing::randomBytes},
    {"mixed", testing::mixedBytes},
    {"text", testing::textLike},
    {"zeros", [](std::size_t size, unsigned) { return Bytes(size, 0); }},
    {"run", [](std::size_t size, unsigned) { return Bytes(size, 0x5A); }},
};

TEST(RoundTrip, SizesAroundTheWindowMarks) {
    // The flush mark at 0xC000, the refill mark at 0xF000, the window's end, and sizes
    // of several windows.
    const std::size_t sizes[] = {0,      1,      2,      3,       0xBFFF,  0xC000,  0xC001,
                                 0xEFFF, 0xF000, 0xF001, 0x10000, 0x10001, 0x30001, 300000};
    testing::MemberRun run;
    for (std::size_t size : sizes) {
        for (const DataKind& kind : DATA_KINDS) {
            Bytes data = kind.make(size, static_cast<unsigned>(size));
            std::string what = std::string(kind.name) + " " + std::to_string(size);
            testing::checkMember(data, what);
            testing::expectRoundTrip(run, data, what);
        }
    }
}

TEST(RoundTrip, CorpusSplitIntoMembersThroughOneWorkArea) {
    SFX_NEEDS_SHARED("corpus");
    // Several MB of each kind, 1 MiB a member; the tables left by one member must not
    // matter to the next.
    testing::MemberRun run;
    for (const char* name : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes data = testing::readSharedFile(std::string("corpus/") + name);
        ASSERT_FALSE(data.empty()) << name;
        std::size_t take = std::min<std::size_t>(data.size(), 3 << 20);
        for (std::size_t at = 0; at < take; at += 1 << 20) {
            Bytes part(data.begin() + at, data.begin() + std::min(take, at + (1 << 20)));
            std::string what = std::string(name) + " at " + std::to_string(at);
            if (at == 0) testing::checkMember(part, what);
            testing::expectRoundTrip(run, part, what);
        }
        Bytes first(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 1 << 20));
        testing::expectRoundTrip(run, first, std::string(name) + ", optimal parse", OPTIMAL_PARSE);
        testing::expectRoundTrip(run, first, std::string(name) + ", optimal parse with decode costs",
                                 OPTIMAL_FAST_DECODE);
    }
}

TEST(RoundTrip, DamagedPackedBytesFailThePackedCrc) {
    Bytes data = testing::mixedBytes(100000, 9);
    std::optional<Bytes> member = encodePackedMember(data);
    ASSERT_TRUE(member.has_value());
    (*member)[member->size() - 1] ^= 0x01;  // a literal byte or the last bits
    testing::MemberRun run;
    unpack::UnpackStatus status = run.unpack(*member);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.value, unpack::PACKED_CRC_MISMATCH);
}

}  // namespace
}  // namespace sfx::pack
