// The fast decoder against the literal one: for every stream, valid or not, the same
// bytes, the same status, the same fills and writes, and the same tables left behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "member_runner.h"
#include "stream_encoder.h"
#include "stream_generator.h"
#include "unpack/decode_literal.h"
#include "unpack/decode_packed.h"
#include "unpack/member_format.h"

namespace sfx::testing {
namespace {

using unpack::PackedResult;
using unpack::WorkArea;

// Feeds a member's packed bytes and records every fill and write.
class RecordingIo : public unpack::PackedIo {
public:
    RecordingIo(const StreamBytes& member, WorkArea& work) : work_(work) {
        if (member.size() > unpack::PACKED_HEADER_SIZE) packed_.assign(member.begin() + 18, member.end());
    }
    std::uint32_t inputRemaining() const override { return static_cast<std::uint32_t>(packed_.size() - taken_); }
    std::uint32_t fillInput(std::uint32_t offset) override {
        std::uint32_t count = std::min(unpack::INPUT_FILL_LIMIT - offset, inputRemaining());
        std::copy_n(packed_.begin() + taken_, count, work_.inputWindow + offset);
        taken_ += count;
        calls.push_back("fill " + std::to_string(offset) + " " + std::to_string(count));
        return count;
    }
    void writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        calls.push_back("write " + std::to_string(count));
        output.insert(output.end(), window + offset, window + offset + count);
    }
    std::vector<std::string> calls;
    StreamBytes output;

private:
    WorkArea& work_;
    StreamBytes packed_;
    std::size_t taken_ = 0;
};

struct Outcome {
    PackedResult result;
    std::vector<std::string> calls;
    StreamBytes output;  // written, then what the final write would add
};

template <class Decode>
Outcome decodeWith(Decode decode, const StreamBytes& member, WorkArea& work) {
    RecordingIo io(member, work);
    std::uint8_t chunkCount = member.size() > unpack::HEADER_CHUNK_COUNT ? member[unpack::HEADER_CHUNK_COUNT] : 1;
    PackedResult result = decode(work, io, chunkCount);
    io.writeOutput(work.outputWindow, 0, result.outputPosition);
    return {result, io.calls, io.output};
}

bool sameTables(const WorkArea& a, const WorkArea& b) {
    const unpack::HuffmanTable* ta[] = {&a.runTable, &a.distanceTable, &a.lengthTable};
    const unpack::HuffmanTable* tb[] = {&b.runTable, &b.distanceTable, &b.lengthTable};
    for (int t = 0; t < 3; ++t) {
        if (ta[t]->validEntries != tb[t]->validEntries) return false;
        for (int i = 0; i < unpack::HUFFMAN_ENTRIES; ++i) {
            const auto &x = ta[t]->entries[i], &y = tb[t]->entries[i];
            if (x.mask != y.mask || x.code != y.code || x.symbol != y.symbol || x.length != y.length) return false;
        }
    }
    return true;
}

// Two work areas that went through the same members: one per decoder.
struct Pair {
    std::unique_ptr<WorkArea> literal = std::make_unique<WorkArea>();
    std::unique_ptr<WorkArea> fast = std::make_unique<WorkArea>();

    // Runs both and checks that they agree; returns the fast decoder's outcome.
    Outcome agree(const StreamBytes& member) {
        Outcome a = decodeWith(unpack::decodePackedLiteral, member, *literal);
        Outcome b = decodeWith(unpack::decodePacked, member, *fast);
        EXPECT_EQ(a.result.damaged, b.result.damaged);
        EXPECT_EQ(a.result.outputPosition, b.result.outputPosition);
        EXPECT_EQ(a.calls, b.calls);
        EXPECT_TRUE(a.output == b.output) << "outputs of " << a.output.size() << " and " << b.output.size()
                                          << " bytes differ";
        EXPECT_TRUE(sameTables(*literal, *fast));
        return b;
    }
};

TEST(SideBySide, RandomValidStreamsDecodeToTheirData) {
    Pair pair;
    StreamGenerator gen(1234);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        GeneratedMember g = gen.member();
        Outcome o = pair.agree(g.member);
        EXPECT_FALSE(o.result.damaged);
        ASSERT_TRUE(o.output == g.unpacked);
    }
}

TEST(SideBySide, EncodedDataAcrossRefillsAndFlushes) {
    Pair pair;
    StreamGenerator gen(99);
    StreamBytes data;
    for (int i = 0; i < 300000; ++i)  // words from a small vocabulary, some noise
        data.push_back(gen.pick(8) ? static_cast<std::uint8_t>("the quick brown fox "[gen.pick(20)])
                                   : static_cast<std::uint8_t>(gen.pick(256)));
    for (std::size_t chunkOutput : {0x3000u, 0x4001u, 0x7FFFu}) {
        StreamBytes member = encodeGreedy(data, {chunkOutput, 8, 3});
        Outcome o = pair.agree(member);
        EXPECT_FALSE(o.result.damaged);
        EXPECT_TRUE(o.output == data);
    }
}

TEST(SideBySide, InteropMembers) {
    Pair pair;
    for (const char* name : {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"}) {
        Outcome o = pair.agree(readSharedFile(std::string("interop/") + name + ".jvq"));
        EXPECT_FALSE(o.result.damaged) << name;
    }
}

TEST(SideBySide, DamagedStreams) {
    Pair pair;
    StreamGenerator gen(777);
    int damaged = 0;
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        StreamBytes member = gen.member().member;
        switch (gen.pick(4)) {
            case 0:  // random bytes behind a plausible header
                for (std::size_t k = 18; k < member.size(); ++k) member[k] = static_cast<std::uint8_t>(gen.pick(256));
                break;
            case 1:  // cut short
                member.resize(18 + gen.pick(static_cast<std::uint32_t>(member.size() - 17)));
                break;
            default:  // a few bytes flipped
                for (std::uint32_t n = 1 + gen.pick(3); n > 0; --n)
                    member[18 + gen.pick(static_cast<std::uint32_t>(member.size() - 18))] ^=
                        static_cast<std::uint8_t>(1 + gen.pick(255));
        }
        if (gen.pick(8) == 0) member[unpack::HEADER_CHUNK_COUNT] = static_cast<std::uint8_t>(gen.pick(256));
        damaged += pair.agree(member).result.damaged;
    }
    EXPECT_GT(damaged, 500);  // the guards were reached, not only the CRCs
}

TEST(SideBySide, DamagedLargeMembers) {
    Pair pair;
    StreamGenerator gen(4242);
    StreamBytes data;
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<std::uint8_t>("abcdefgh"[gen.pick(8)] + (gen.pick(16) == 0)));
    StreamBytes valid = encodeGreedy(data);
    ASSERT_GT(valid.size(), 0xF000u + 18);  // refilled between chunks
    for (int i = 0; i < 60; ++i) {
        StreamBytes member = valid;
        member[18 + gen.pick(static_cast<std::uint32_t>(member.size() - 18))] ^= static_cast<std::uint8_t>(1 + gen.pick(255));
        pair.agree(member);
    }
}

}  // namespace
}  // namespace sfx::testing
