#include "pack/pack_judge.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/levels.h"
#include "pack/member_checks.h"
#include "pack/packed_member.h"
#include "pack/test_data.h"
#include "support/shared_files.h"
#include "unpack/member_format.h"

namespace sfx::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::randomBytes;
using testing::textLike;

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A hex listing: 16 byte values and no repeat of 4 bytes, but pairs everywhere.
Bytes hexDigits(std::size_t size, unsigned seed) {
    Bytes data = randomBytes(size, seed);
    for (auto& b : data) b = static_cast<std::uint8_t>("0123456789abcdef"[b & 15]);
    return data;
}

TEST(PackJudge, OnlyDataWithoutRepeatsIsJudgedNotToPack) {
    struct Case { const char* what; Bytes data; bool mightPack; };
    const Case cases[] = {
        {"empty", {}, true},
        {"random", randomBytes(300000, 1), false},
        {"a little random", randomBytes(700, 2), false},
        {"text", textLike(50000, 3), true},
        {"random, then text behind it", joined(randomBytes(2000000, 4), textLike(20000, 5)), true},
        {"a random block twice", [] { Bytes b = randomBytes(30000, 6); return joined(b, b); }(), true},
        {"hex digits", hexDigits(20000, 7), true},
    };
    for (const Case& c : cases) EXPECT_EQ(mightPack(c.data), c.mightPack) << c.what;
}

TEST(PackJudge, DataJudgedNotToPackBecomesLiteralsAlone) {
    Bytes data = randomBytes(200000, 8);
    std::optional<Bytes> member = encodePackedMember(data, levelOptions(DEFAULT_LEVEL));
    ASSERT_TRUE(member.has_value());
    EXPECT_GT(member->size(), unpack::STORED_HEADER_SIZE + data.size());  // so it is stored
    EXPECT_EQ(testing::readHeader(*member).margin, 0u);
    testing::checkMember(data, "judged not to pack", levelOptions(DEFAULT_LEVEL));
}

// The judgement never costs a file the member it would have packed to: every piece of
// the corpus that it turns away packs to no less than its stored member, even at the
// tightest level. Small pieces are where it errs, if anywhere.
TEST(PackJudge, NoPieceOfTheCorpusThatPacksIsTurnedAway) {
    SFX_NEEDS_SHARED("corpus");
    std::size_t turnedAway = 0;
    for (const char* name : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes data = testing::readSharedFile(std::string("corpus/") + name);
        ASSERT_FALSE(data.empty()) << name;
        data.resize(std::min<std::size_t>(data.size(), 2000000));
        for (std::size_t pieceSize : {4096u, 65536u, 1u << 20}) {
            for (std::size_t at = 0; at < data.size(); at += pieceSize) {
                std::span<const std::uint8_t> piece(data.data() + at, std::min(pieceSize, data.size() - at));
                if (mightPack(piece)) continue;
                ++turnedAway;
                for (int level : {DEFAULT_LEVEL, MAX_LEVEL}) {
                    ParseOptions parse = levelOptions(level);
                    parse.judgeFirst = false;
                    std::optional<Bytes> member = encodePackedMember(piece, parse);
                    ASSERT_TRUE(member.has_value());
                    EXPECT_GE(member->size(), unpack::STORED_HEADER_SIZE + piece.size())
                        << name << " at " << at << ", " << piece.size() << " bytes, level " << level;
                }
            }
        }
    }
    EXPECT_GT(turnedAway, 100u);  // the judgement was put to the test
}

}  // namespace
}  // namespace sfx::pack
