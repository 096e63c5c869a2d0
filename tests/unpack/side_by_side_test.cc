// The fast decoder against the step-by-step one: for every stream, valid or not, the same
// bytes, the same status, the same fills and writes, and the same tables left behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "decoder_runner.h"
#include "member_runner.h"
#include "stream_encoder.h"
#include "stream_generator.h"

namespace sfx::testing {
namespace {

using unpack::PackedResult;
using unpack::WorkArea;
using unpack::LoopBuild;

// Every comparison runs through both builds of the fast loop: the one this machine
// chooses and the portable one, which a machine without BMI2 runs.
class SideBySide : public ::testing::TestWithParam<LoopBuild> {
protected:
    void SetUp() override { unpack::selectLoopBuild(GetParam()); }
    void TearDown() override { unpack::selectLoopBuild(LoopBuild::Chosen); }
};

INSTANTIATE_TEST_SUITE_P(Builds, SideBySide, ::testing::Values(LoopBuild::Chosen, LoopBuild::Portable),
                         [](const ::testing::TestParamInfo<LoopBuild>& info) {
                             return info.param == LoopBuild::Chosen ? "Chosen" : "Portable";
                         });

TEST_P(SideBySide, RandomValidStreamsDecodeToTheirData) {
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

TEST_P(SideBySide, EncodedDataAcrossRefillsAndFlushes) {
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

TEST_P(SideBySide, InteropMembers) {
    SFX_NEEDS_SHARED("interop");
    Pair pair;
    for (const char* name : INTEROP_MEMBERS) {
        Outcome o = pair.agree(readSharedFile(std::string("interop/") + name + ".jvq"));
        EXPECT_FALSE(o.result.damaged) << name;
    }
}

TEST_P(SideBySide, DamagedStreams) {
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

TEST_P(SideBySide, DamagedLargeMembers) {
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

// Codes of up to 15 bits and values with up to 14 extra bits: a run, distance and
// length can together take more bits than one refill of the fast reader leaves.
TEST_P(SideBySide, TokensLongerThanOneRefill) {
    // Symbol s has a code of s + 1 bits (15 for the last two), so large values have
    // long codes: a distance of 8,192 or more takes 28 or 29 bits.
    std::vector<int> deepLengths;
    for (int s = 0; s < 16; ++s) deepLengths.push_back(std::min(s + 1, 15));
    CodeTable deep(deepLengths);
    StreamGenerator gen(31);
    StreamWriter w;
    w.bits(0, 2);
    StreamBytes expected;
    const int chunks = 6;
    for (int c = 0; c < chunks; ++c) {
        struct Token { std::uint32_t d, m; StreamBytes literals; };
        std::vector<Token> tokens;
        StreamBytes first(c == 0 ? 3000 : gen.pick(3));
        for (auto& b : first) b = static_cast<std::uint8_t>(gen.pick(256));
        std::uint32_t produced = static_cast<std::uint32_t>(expected.size() + first.size());
        std::uint32_t budget = 0x4000 - static_cast<std::uint32_t>(first.size());
        while (budget > 40) {
            std::uint32_t farthest = std::min<std::uint32_t>(produced, 32768);
            std::uint32_t distance = gen.pick(3) == 0 ? 1 + gen.pick(16) : farthest - gen.pick(farthest / 4);
            std::uint32_t length = gen.pick(2) == 0 ? 2 + gen.pick(8) : 2048 + gen.pick(4096);
            length = std::min(length, budget - 20);
            StreamBytes literals(gen.pick(4) == 0 ? 1 + gen.pick(12) : 0);
            for (auto& b : literals) b = static_cast<std::uint8_t>(gen.pick(256));
            tokens.push_back({distance - 1, length - 2, literals});
            budget -= length + static_cast<std::uint32_t>(literals.size());
            produced += length + static_cast<std::uint32_t>(literals.size());
        }
        chunkHeader(w, &deep, &deep, &deep, static_cast<std::uint32_t>(tokens.size() + 1));
        literalRun(w, deep, first);
        expected.insert(expected.end(), first.begin(), first.end());
        for (const Token& t : tokens) {
            match(w, deep, deep, t.d, t.m);
            for (std::uint32_t i = 0; i < t.m + 2; ++i) expected.push_back(expected[expected.size() - t.d - 1]);
            literalRun(w, deep, t.literals);
            expected.insert(expected.end(), t.literals.begin(), t.literals.end());
        }
    }
    StreamBytes valid = packedMember(w.bytes, expected, chunks);
    Pair pair;
    Outcome o = pair.agree(valid);
    EXPECT_FALSE(o.result.damaged);
    ASSERT_TRUE(o.output == expected);
    for (int i = 0; i < 40; ++i) {
        StreamBytes member = valid;
        member[18 + gen.pick(static_cast<std::uint32_t>(member.size() - 18))] ^= static_cast<std::uint8_t>(1 + gen.pick(255));
        pair.agree(member);
    }
}


// Tokens of 49 to 56 bits from the start of the run code to the end of the length: more
// than one refill leaves, though a bound 8 bits too loose would take them for one. Every
// match uses the distance table's symbol 15 and the length table's `lengthSymbol`, each
// behind a code of the length given (the other symbols have 4-bit codes), so every token
// is as wide as the tables allow. With empty runs the token takes the path that tests
// the run's 1-bit code beside the distance look-up; with literals, the path through a
// literal run, whose refill comes before the distance.
TEST_P(SideBySide, TokensJustWiderThanOneRefill) {
    struct WideCase { int distanceCode, lengthSymbol, lengthCode; bool emptyRuns; };
    const WideCase cases[] = {
        {10, 10, 15, true},    // 1 + 24 + 24 = 49 bits
        {10, 11, 15, true},    // 50
        {10, 12, 15, true},    // 51
        {13, 10, 15, false},   // 52
        {14, 10, 15, false},   // 53
        {15, 10, 15, false},   // 54
        {15, 12, 14, false},   // 55
        {15, 12, 15, false},   // 56
    };
    auto widest = [](int symbol, int codeLength) {
        std::vector<int> lengths(static_cast<std::size_t>(symbol) + 1, 4);
        lengths.back() = codeLength;
        return CodeTable(lengths);
    };
    // Symbol 0, the empty run, has the 1-bit code; up to 32,767 literal bytes.
    CodeTable run({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});
    for (const WideCase& c : cases) {
        CodeTable distance = widest(15, c.distanceCode);
        CodeTable length = widest(c.lengthSymbol, c.lengthCode);
        SCOPED_TRACE("tokens of " + std::to_string(1 + c.distanceCode + 14 + c.lengthCode + c.lengthSymbol - 1) +
                     " bits, " +
                     (c.emptyRuns ? "empty runs" : "literals"));
        StreamGenerator gen(static_cast<std::uint32_t>(c.distanceCode * 100 + c.lengthCode));
        StreamWriter w;
        w.bits(0, 2);
        StreamBytes expected;
        const int chunks = 40;
        const std::uint32_t lengthBase = 1u << (c.lengthSymbol - 1);
        for (int chunk = 0; chunk < chunks; ++chunk) {
            struct Token { std::uint32_t d, m; StreamBytes literals; };
            std::vector<Token> tokens;
            // Enough history for distances of symbol 15 (16,385 bytes and more).
            StreamBytes first(chunk == 0 ? 20000 : 0);
            for (auto& b : first) b = static_cast<std::uint8_t>(gen.pick(256));
            std::uint32_t produced = static_cast<std::uint32_t>(expected.size() + first.size());
            std::uint32_t budget = 0x4000;
            while (budget > 2 * lengthBase + 2 + 12) {
                std::uint32_t farthest = std::min<std::uint32_t>(produced, 32768);
                std::uint32_t d = 16384 + gen.pick(farthest - 16384);
                std::uint32_t m = lengthBase + gen.pick(lengthBase);
                StreamBytes literals(c.emptyRuns ? 0 : 1 + gen.pick(12));
                for (auto& b : literals) b = static_cast<std::uint8_t>(gen.pick(256));
                std::uint32_t made = m + 2 + static_cast<std::uint32_t>(literals.size());
                tokens.push_back({d, m, literals});
                budget -= made;
                produced += made;
            }
            chunkHeader(w, &run, &distance, &length, static_cast<std::uint32_t>(tokens.size() + 1));
            literalRun(w, run, first);
            expected.insert(expected.end(), first.begin(), first.end());
            for (const Token& t : tokens) {
                match(w, distance, length, t.d, t.m);
                for (std::uint32_t i = 0; i < t.m + 2; ++i) expected.push_back(expected[expected.size() - t.d - 1]);
                literalRun(w, run, t.literals);
                expected.insert(expected.end(), t.literals.begin(), t.literals.end());
            }
        }
        Pair pair;
        Outcome o = pair.agree(packedMember(w.bytes, expected, chunks));
        EXPECT_FALSE(o.result.damaged);
        EXPECT_TRUE(o.output == expected);
    }
}

}  // namespace
}  // namespace sfx::testing
