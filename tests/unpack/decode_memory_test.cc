// The in-memory decoder reads the packed bytes that the member's header claims, and
// only where the caller's member holds them.
#include "unpack/decode_memory.h"

#include <gtest/gtest.h>

#include <memory>

#include "stream_encoder.h"
#include "unpack/member_format.h"

namespace sfx::testing {
namespace {

TEST(DecodeMemory, APackedSizePastTheMemberIsRefused) {
    StreamBytes data;
    for (int i = 0; data.size() < 20000; ++i) data.push_back(static_cast<std::uint8_t>("member bytes "[i % 13] + i / 997));
    const StreamBytes member = encodeGreedy(data);
    auto work = std::make_unique<unpack::WorkArea>();
    {
        std::vector<std::uint8_t> output;
        ASSERT_TRUE(unpack::decodePackedMember(member, output, *work));
        ASSERT_TRUE(output == data);
    }
    // The member cut short, its header unchanged: the bytes that it no longer holds lie
    // right behind it in memory, so a decoder that trusted packedSize would succeed.
    for (std::size_t cut : {std::size_t(1), member.size() / 2, member.size() - unpack::PACKED_HEADER_SIZE}) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        std::span<const std::uint8_t> shorter = std::span(member).first(member.size() - cut);
        std::vector<std::uint8_t> output;
        EXPECT_FALSE(unpack::decodePackedMember(shorter, output, *work));
        std::vector<std::uint8_t> buffer(data.size());
        std::size_t produced = 1;
        EXPECT_FALSE(unpack::decodePackedMember(shorter, buffer, *work, produced));
        EXPECT_EQ(produced, 0u);
        // And on its own, with nothing behind it to read.
        const StreamBytes alone(shorter.begin(), shorter.end());
        EXPECT_FALSE(unpack::decodePackedMember(alone, output, *work));
    }
}

}  // namespace
}  // namespace sfx::testing
