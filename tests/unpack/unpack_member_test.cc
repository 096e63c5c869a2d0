// unpackMember through the fake host: the stored, keepPacked and packed paths, the
// header checks, and a failed read or write at every point of a member.
#include <gtest/gtest.h>

#include <random>

#include "member_runner.h"
#include "stream_encoder.h"

namespace sfx::testing {
namespace {

using unpack::UnpackStatus;

Bytes storedMember(const Bytes& data, std::uint8_t method = 0) {
    Bytes m = {'J', 'V', 'Q', method};
    for (int shift = 24; shift >= 0; shift -= 8) m.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes someData(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 6);
    return data;
}

void expectSuccess(const UnpackStatus& status, std::uint32_t value) {
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(static_cast<std::uint32_t>(status.value), value);
}

void expectFailure(const UnpackStatus& status, std::int32_t code) {
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.value, code);
}

TEST(UnpackMember, EmptyStoredMemberReadsOnlyItsHeader) {
    for (bool keepPacked : {false, true}) {
        MemberRun run;
        expectSuccess(run.unpack(storedMember({}), keepPacked), 0);
        EXPECT_EQ(run.transfers(), std::vector<std::string>{"read 8"});
        EXPECT_TRUE(run.output().empty());
    }
}

TEST(UnpackMember, LargeStoredMemberIsCopiedInBlocksOfF000) {
    Bytes data = someData(2 * 0xF000 + 5, 1);
    for (bool keepPacked : {false, true}) {
        MemberRun run;
        expectSuccess(run.unpack(storedMember(data), keepPacked), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(run.transfers(), (std::vector<std::string>{"read 8", "read 61440", "write 61440", "read 61440",
                                                             "write 61440", "read 5", "write 5"}));
        EXPECT_TRUE(run.output() == data);
    }
}

TEST(UnpackMember, KeepPackedWritesThePackedMemberAsStored) {
    Bytes member = encodeGreedy(someData(100000, 2));
    member[member.size() / 2] ^= 0x55;  // damaged, and still copied with success
    MemberRun run;
    expectSuccess(run.unpack(member, true), 100000);
    EXPECT_TRUE(run.output() == member);
}

TEST(UnpackMember, WrongMagicOrMethodIsBadHeaderAfterEightBytes) {
    Bytes good = storedMember(someData(10, 3));
    for (auto [at, value] : {std::pair{0, 'j'}, {2, 'X'}, {3, '\2'}, {3, '\xFF'}}) {
        Bytes member = good;
        member[at] = static_cast<std::uint8_t>(value);
        MemberRun run;
        expectFailure(run.unpack(member), unpack::BAD_HEADER);
        EXPECT_EQ(run.transfers(), std::vector<std::string>{"read 8"});
        EXPECT_TRUE(run.output().empty());
    }
}

TEST(UnpackMember, ReadFailureOnTheFirstHeaderReadIsReadError) {
    MemberRun run;
    run.host.failAt(Call::Read, 1);
    expectFailure(run.unpack(storedMember(someData(10, 4))), unpack::READ_ERROR);
    // A member cut inside its header: the short read is a failed read.
    MemberRun cut;
    expectFailure(cut.unpack({'J', 'V', 'Q', 0, 0}), unpack::READ_ERROR);
}

TEST(UnpackMember, PackedMemberAcrossRefillsAndFlushes) {
    Bytes data = someData(300000, 5);
    Bytes member = encodeGreedy(data);
    ASSERT_GT(member.size(), 18u + 0xF000);
    MemberRun run;
    expectSuccess(run.unpack(member), 300000);
    EXPECT_TRUE(run.output() == data);
    // Header, first fill, then refills; writes of at least 0x4000 bytes, then the
    // final one; every packed byte read once.
    std::vector<std::string> calls = run.transfers();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "read 8");
    EXPECT_EQ(calls[1], "read 10");
    EXPECT_EQ(calls[2], "read 61440");
    std::size_t read = 0, written = 0;
    for (const std::string& c : calls) {
        std::size_t n = std::stoul(c.substr(c.find(' ') + 1));
        (c[0] == 'r' ? read : written) += n;
        if (c[0] == 'w' && &c != &calls.back()) {
            EXPECT_GE(n, 0x4000u) << c;
        }
    }
    EXPECT_EQ(read, member.size());
    EXPECT_EQ(written, data.size());
}

// A read or a write that fails at each point ends the member at once; what was
// written before stays, nothing after it is read or written.
TEST(UnpackMember, FailureAtEveryTransfer) {
    struct Case {
        const char* name;
        Bytes member;
        bool keepPacked;
    };
    Case cases[] = {
        {"stored", storedMember(someData(0xF000 + 100, 6)), false},
        {"keepPacked", encodeGreedy(someData(300000, 7)), true},
        {"packed", encodeGreedy(someData(300000, 7)), false},
    };
    for (const Case& c : cases) {
        MemberRun clean;
        ASSERT_TRUE(clean.unpack(c.member, c.keepPacked).ok) << c.name;
        std::vector<std::string> calls = clean.transfers();
        int reads = 0, writes = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            bool isRead = calls[i][0] == 'r';
            int nth = isRead ? ++reads : ++writes;
            SCOPED_TRACE(std::string(c.name) + ": " + calls[i] + " failing, call " + std::to_string(i));
            // What the clean run had written before this call.
            std::size_t before = 0;
            for (std::size_t k = 0; k < i; ++k)
                if (calls[k][0] == 'w') before += std::stoul(calls[k].substr(6));
            MemberRun run;
            run.host.failAt(isRead ? Call::Read : Call::Write, nth);
            expectFailure(run.unpack(c.member, c.keepPacked), isRead ? unpack::READ_ERROR : unpack::WRITE_ERROR);
            std::vector<std::string> made = run.transfers();
            EXPECT_EQ(made, std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(i) + 1));
            EXPECT_EQ(run.output().size(), before);
            EXPECT_TRUE(std::equal(run.output().begin(), run.output().end(), clean.output().begin()));
        }
    }
}

TEST(UnpackMember, FlippedPackedByteIsPackedCrcMismatch) {
    Bytes data = someData(50000, 8);
    Bytes member = encodeGreedy(data);
    for (std::size_t at : {std::size_t{18}, member.size() / 3, member.size() - 1}) {
        Bytes damaged = member;
        damaged[at] ^= 0x10;
        MemberRun run;
        expectFailure(run.unpack(damaged), unpack::PACKED_CRC_MISMATCH);
    }
}

TEST(UnpackMember, WrongUnpackedCrcIsDataCrcMismatchWithTheWholeFileWritten) {
    Bytes data = someData(50000, 9);
    Bytes member = encodeGreedy(data);
    member[unpack::HEADER_UNPACKED_CRC] ^= 1;
    MemberRun run;
    expectFailure(run.unpack(member), unpack::DATA_CRC_MISMATCH);
    EXPECT_TRUE(run.output() == data);
}

TEST(UnpackMember, UnpackedSizeIsNotCompared) {
    Bytes data = someData(1000, 10);
    Bytes member = encodeGreedy(data);
    member[unpack::HEADER_UNPACKED_SIZE] = 0x7F;  // the success value is the header's
    MemberRun run;
    expectSuccess(run.unpack(member), 0x7F000000u + 1000);
    EXPECT_TRUE(run.output() == data);
}

// A source and a sink in memory that give their bytes and room where they lie, so that
// the unpacker copies with the CRC in one pass; `room` caps what the sink takes.
class InPlaceMember : public unpack::MemberSource, public unpack::MemberSink {
public:
    InPlaceMember(const Bytes& member, std::size_t room) : member_(member), room_(room) {}
    bool read(std::span<std::uint8_t> into) override {
        if (into.size() > member_.size() - readAt_) return false;
        std::copy_n(member_.begin() + static_cast<long>(readAt_), into.size(), into.begin());
        readAt_ += into.size();
        return true;
    }
    const std::uint8_t* readInPlace(std::size_t count) override {
        if (count > member_.size() - readAt_) return nullptr;
        readAt_ += count;
        return member_.data() + readAt_ - count;
    }
    bool write(std::span<const std::uint8_t>) override { return false; }
    std::uint8_t* writeInPlace(std::size_t count) override {
        if (count > room_ - output.size()) return nullptr;
        output.resize(output.size() + count);
        return output.data() + output.size() - count;
    }
    Bytes output;

private:
    const Bytes& member_;
    std::size_t readAt_ = 0;
    std::size_t room_;
};

// Read and written in place, a member gives the same bytes and status as through the
// handles; a sink that runs out of room falls back to write(), whose failure ends it.
TEST(UnpackMember, InPlaceSourceAndSinkGiveTheSameBytesAndStatus) {
    Bytes data = someData(300000, 11);
    Bytes packed = encodeGreedy(data);
    Bytes flipped = packed;
    flipped[packed.size() / 2] ^= 0x10;
    Bytes wrongCrc = packed;
    wrongCrc[unpack::HEADER_UNPACKED_CRC] ^= 1;
    Bytes stored = storedMember(data);
    struct Case {
        const char* name;
        const Bytes& member;
        bool keepPacked;
    } cases[] = {
        {"stored", stored, false}, {"packed", packed, false}, {"keepPacked", packed, true},
        {"flipped", flipped, false},           {"wrong CRC", wrongCrc, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberRun handles;
        UnpackStatus expected = handles.unpack(c.member, c.keepPacked);
        auto work = std::make_unique<unpack::WorkArea>();
        InPlaceMember inPlace(c.member, SIZE_MAX);
        UnpackStatus status = unpack::unpackMember(inPlace, inPlace, *work, c.keepPacked);
        EXPECT_EQ(status.ok, expected.ok);
        EXPECT_EQ(status.value, expected.value);
        EXPECT_TRUE(inPlace.output == handles.output());
    }
    auto work = std::make_unique<unpack::WorkArea>();
    InPlaceMember cramped(packed, 100000);
    expectFailure(unpack::unpackMember(cramped, cramped, *work, false), unpack::WRITE_ERROR);
    EXPECT_LE(cramped.output.size(), 100000u);
    EXPECT_TRUE(std::equal(cramped.output.begin(), cramped.output.end(), data.begin()));
}

}  // namespace
}  // namespace sfx::testing
