// Members from the encoder through the decoders: unpackMember on the fake host, which
// checks both CRCs, and the in-memory decoder.
#include <gtest/gtest.h>

#include <random>

#include "pack/packed_member.h"
#include "pack/test_data.h"
#include "unpack/decode_memory.h"
#include "unpack/member_runner.h"

namespace sfx::pack {
namespace {

using testing::Bytes;
using testing::randomBytes;

// Random bytes over a small alphabet with repeats: literals, short and long matches.
Bytes mixedBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        if (data.size() > 16 && random() % 3 == 0) {
            std::size_t distance = 1 + random() % std::min<std::size_t>(data.size(), 40000);
            std::size_t length = 2 + random() % (random() % 8 == 0 ? 3000 : 20);
            for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
        } else {
            data.push_back(static_cast<std::uint8_t>('a' + random() % 6));
        }
    }
    data.resize(size);
    return data;
}

void expectRoundTrip(testing::MemberRun& run, const Bytes& data, const std::string& what,
                     const ParseOptions& options = {}) {
    SCOPED_TRACE(what);
    std::optional<Bytes> member = encodePackedMember(data, options);
    ASSERT_TRUE(member.has_value());
    unpack::UnpackStatus status = run.unpack(*member);
    EXPECT_TRUE(status.ok) << status.value;
    EXPECT_EQ(static_cast<std::uint32_t>(status.value), data.size());
    EXPECT_TRUE(run.output() == data);

    unpack::WorkArea& work = *run.work;
    Bytes output;
    EXPECT_TRUE(unpack::decodePackedMember(*member, output, work));
    EXPECT_TRUE(output == data);
}

TEST(RoundTrip, SizesAroundTheWindowMarks) {
    testing::MemberRun run;
    const std::size_t sizes[] = {0, 1, 0xBFFF, 0xC000, 0xC001, 0xEFFF, 0xF000, 0xF001, 0x10000, 0x30001};
    for (std::size_t size : sizes) {
        unsigned seed = static_cast<unsigned>(size);
        expectRoundTrip(run, randomBytes(size, seed), "random " + std::to_string(size));
        expectRoundTrip(run, mixedBytes(size, seed), "mixed " + std::to_string(size));
        expectRoundTrip(run, Bytes(size, 0), "zeros " + std::to_string(size));
    }
}

TEST(RoundTrip, CorpusSplitIntoMembersThroughOneWorkArea) {
    // Several MB of each kind, 1 MiB a member; the tables left by one member must not
    // matter to the next.
    testing::MemberRun run;
    for (const char* name : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes data = testing::readSharedFile(std::string("corpus/") + name);
        ASSERT_FALSE(data.empty()) << name;
        std::size_t take = std::min<std::size_t>(data.size(), 3 << 20);
        for (std::size_t at = 0; at < take; at += 1 << 20) {
            Bytes part(data.begin() + at, data.begin() + std::min(take, at + (1 << 20)));
            expectRoundTrip(run, part, std::string(name) + " at " + std::to_string(at));
        }
        Bytes first(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 1 << 20));
        expectRoundTrip(run, first, std::string(name) + ", optimal parse", OPTIMAL_PARSE);
        expectRoundTrip(run, first, std::string(name) + ", optimal parse with decode costs", OPTIMAL_FAST_DECODE);
    }
}

TEST(RoundTrip, DamagedPackedBytesFailThePackedCrc) {
    Bytes data = mixedBytes(100000, 9);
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
