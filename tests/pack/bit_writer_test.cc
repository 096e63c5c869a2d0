#include "pack/bit_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <variant>

namespace sfx::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BitWriter, WritesTheWorkedExampleOfTheStreamOrder) {
    // Two bits and five bits open the first word; three literal bytes follow at the
    // byte position; the word's last nine bits fill it; the next words lie behind
    // the literal bytes.
    BitWriter writer;
    writer.writeBits(0, 2);
    writer.writeBits(0xD, 5);
    Bytes literals = {0x41, 0x42, 0x43};
    writer.writeBytes(literals);
    writer.writeBits(0x24, 9);
    writer.writeBits(0x8, 4);
    writer.writeBits(0x567, 12);
    writer.writeBits(0x9ABC, 16);
    EXPECT_EQ(std::move(writer).finish(), (Bytes{0x34, 0x12, 0x41, 0x42, 0x43, 0x78, 0x56, 0xBC, 0x9A}));
}

TEST(BitWriter, CutsOnlyALastWordWhoseHighByteIsUnused) {
    struct Case {
        int bits;
        bool literalAfter;
        bool cut;
        Bytes expected;
    };
    const Case cases[] = {
        {3, false, true, {0x05}},
        {3, false, false, {0x05, 0x00}},
        {8, false, true, {0xFF}},
        {9, false, true, {0xFF, 0x01}},
        {3, true, true, {0x05, 0x00, 0xAA}},  // the literal byte follows the word
    };
    for (const Case& c : cases) {
        BitWriter writer;
        writer.writeBits(c.bits == 3 ? 5 : 0x1FF, c.bits);
        if (c.literalAfter) writer.writeBytes(Bytes{0xAA});
        EXPECT_EQ(std::move(writer).finish(c.cut), c.expected) << c.bits << " bits";
    }
}

// The reader as the decoder runs it: a 32-bit lookahead of `low` and `high`, words
// loaded early, realigned behind each literal run.
class LookaheadReader {
public:
    explicit LookaheadReader(const Bytes& bytes) : bytes_(bytes) { low_ = word(0); }
    std::uint32_t readBits(int n) {
        std::uint32_t result = low_ & ((1u << n) - 1);
        if (count_ >= n) {
            shift(n);
            count_ -= n;
        } else {
            int old = count_;
            shift(old);
            position_ += 2;
            high_ = word(position_);
            shift(n - old);
            count_ = old + 16 - n;
        }
        return result;
    }
    Bytes literals(std::size_t n) {
        Bytes out(bytes_.begin() + position_, bytes_.begin() + position_ + n);
        position_ += n;
        std::uint32_t w = word(position_);
        low_ = ((low_ & ((1u << count_) - 1)) | (w << count_)) & 0xFFFF;
        high_ = count_ == 0 ? 0 : w >> (16 - count_);
        return out;
    }

private:
    std::uint32_t word(std::size_t at) const {
        auto byte = [&](std::size_t i) { return i < bytes_.size() ? bytes_[i] : 0u; };
        return byte(at) | byte(at + 1) << 8;
    }
    void shift(int k) {
        std::uint32_t all = (high_ << 16 | low_) >> k;
        low_ = all & 0xFFFF;
        high_ = all >> 16;
    }
    const Bytes& bytes_;
    std::uint32_t low_ = 0, high_ = 0;
    int count_ = 0;
    std::size_t position_ = 0;
};

TEST(BitWriter, ReadsBackThroughTheLookaheadReaderInAnyMix) {
    // Writes of up to the widest the writer takes, read back 16 bits at most at a time.
    using Item = std::variant<std::pair<std::uint64_t, int>, Bytes>;
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Item> items;
        BitWriter writer;
        for (int i = 0; i < 60; ++i) {
            if (random() % 4 == 0) {
                Bytes literal(random() % 4);  // empty runs and odd lengths too
                for (auto& b : literal) b = static_cast<std::uint8_t>(random());
                writer.writeBytes(literal);
                items.emplace_back(literal);
            } else {
                int n = 1 + static_cast<int>(random() % (round % 2 == 0 ? 16 : BitWriter::MAX_BITS));
                std::uint64_t v = (std::uint64_t(random()) << 32 | random()) & ((std::uint64_t(1) << n) - 1);
                writer.writeBits(v, n);
                items.emplace_back(std::pair(v, n));
            }
        }
        Bytes stream = std::move(writer).finish(round % 2 == 0);
        LookaheadReader reader(stream);
        for (const Item& item : items) {
            if (auto* b = std::get_if<std::pair<std::uint64_t, int>>(&item)) {
                std::uint64_t value = 0;
                for (int at = 0; at < b->second; at += 16)
                    value |= std::uint64_t(reader.readBits(std::min(16, b->second - at))) << at;
                ASSERT_EQ(value, b->first) << "round " << round;
            } else {
                const Bytes& literal = std::get<Bytes>(item);
                if (!literal.empty()) {
                    ASSERT_EQ(reader.literals(literal.size()), literal) << "round " << round;
                }
            }
        }
    }
}

TEST(StreamCursor, CountsWhatTheWriterTakes) {
    // Step by step, and from the totals alone, as the chunk planner counts: literal
    // bytes never touch the open word, so where they fall does not matter.
    std::mt19937 random(11);
    BitWriter writer;
    StreamCursor cursor;
    std::uint64_t bits = 0, bytes = 0;
    for (int i = 0; i < 2000; ++i) {
        if (random() % 5 == 0) {
            Bytes literal(random() % 3);
            writer.writeBytes(literal);
            cursor.addBytes(literal.size());
            bytes += literal.size();
        } else {
            int n = 1 + static_cast<int>(random() % BitWriter::MAX_BITS);
            std::uint64_t takenAfter = cursor.takenBeforeNextBitAfter(n);
            writer.writeBits(0, n);
            cursor.addBits(n);
            bits += static_cast<std::uint64_t>(n);
            ASSERT_EQ(takenAfter, cursor.takenBeforeNextBit()) << i;
        }
        ASSERT_EQ(cursor.bytePosition, writer.cursor().bytePosition);
        ASSERT_EQ(cursor.freeBits, writer.cursor().freeBits);
        StreamCursor totals;
        totals.addBytes(bytes);
        totals.addBits(static_cast<int>(bits));
        ASSERT_EQ(totals.bytePosition, cursor.bytePosition) << i;
        ASSERT_EQ(totals.freeBits, cursor.freeBits) << i;
    }
}

}  // namespace
}  // namespace sfx::pack
