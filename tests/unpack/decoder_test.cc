// The packed-method decoder on hand-made streams: the edge cases of the format, and
// one hostile stream for every guard. Each stream runs through unpackMember on the
// fake host and through both decoders side by side.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_runner.h"
#include "member_runner.h"
#include "stream_writer.h"

namespace sfx::testing {
namespace {

StreamBytes bytesOf(const char* text) { return StreamBytes(text, text + std::strlen(text)); }

StreamBytes repeat(std::uint8_t b, std::size_t n) { return StreamBytes(n, b); }

// Unpacks the member, expecting `ok` (else DATA_CRC_MISMATCH, the member's CRCs
// being right for `written`) and exactly `written` on disk; both decoders agree.
void expectMember(const StreamBytes& stream, int chunks, const StreamBytes& written, bool ok) {
    StreamBytes member = packedMember(stream, written, chunks);
    MemberRun run;
    unpack::UnpackStatus status = run.unpack(member);
    EXPECT_EQ(status.ok, ok);
    if (ok) EXPECT_EQ(static_cast<std::uint32_t>(status.value), written.size());
    else EXPECT_EQ(status.value, unpack::DATA_CRC_MISMATCH);
    EXPECT_EQ(run.output().size(), written.size());
    EXPECT_TRUE(run.output() == written);
    Pair pair;
    EXPECT_EQ(pair.agree(member).result.damaged, !ok);
}

const CodeTable FULL = fullTable();

TEST(Decoder, MatchesRepeatAndEmptyRunsCostNoRealignment) {
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 4);
    literalRun(w, FULL, bytesOf("abc"));
    match(w, FULL, FULL, 2, 5);  // the last three bytes in turn, seven bytes
    literalRun(w, FULL, {});     // nothing copied, the next value follows in the bits
    match(w, FULL, FULL, 0, 0);  // the last byte twice
    literalRun(w, FULL, {});
    match(w, FULL, FULL, 11, 1);  // three bytes from the first
    literalRun(w, FULL, bytesOf("z"));
    expectMember(w.bytes, 1, bytesOf("abc" "abcabca" "aa" "abc" "z"), true);
}

TEST(Decoder, RunCountOneAndAChunkAtAnOddPosition) {
    StreamWriter w;
    w.bits(3, 2);  // the ignored bits may be set
    chunkHeader(w, &FULL, &FULL, &FULL, 1);
    literalRun(w, FULL, bytesOf("odd"));  // the next chunk starts at an odd offset
    chunkHeader(w, nullptr, nullptr, nullptr, 2);
    literalRun(w, FULL, bytesOf("x"));
    match(w, FULL, FULL, 1, 3);
    literalRun(w, FULL, {});
    expectMember(w.bytes, 2, bytesOf("oddxdxdxd"), true);
}

TEST(Decoder, KeptTableWithFewerSymbolsThanTheOneBefore) {
    // The run table of chunk 2 has two symbols; chunk 3 keeps it with a count of 0,
    // so its 1-bit codes hold, and the older 4-bit entries behind it are never met.
    CodeTable two({1, 1});
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 1);
    literalRun(w, FULL, bytesOf("ab"));
    chunkHeader(w, &two, nullptr, nullptr, 2);
    literalRun(w, two, bytesOf("c"));
    match(w, FULL, FULL, 0, 0);
    literalRun(w, two, {});
    chunkHeader(w, nullptr, nullptr, nullptr, 2);
    literalRun(w, two, bytesOf("d"));
    match(w, FULL, FULL, 1, 0);
    literalRun(w, two, {});
    expectMember(w.bytes, 3, bytesOf("abcccdcd"), true);
}

TEST(Decoder, FarMatchAfterAFlushAndTheLastChunkFlushing) {
    // Chunk 1: 0xC000 bytes, flushed to the last 0x8000. Chunk 2 copies from the
    // window's first byte (distance 32,768) and ends at 0xC000 again, so the last
    // chunk flushes before the final write too.
    StreamBytes data;
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 3);
    StreamBytes seed;
    for (int i = 0; i < 300; ++i) seed.push_back(static_cast<std::uint8_t>(i * 7));
    literalRun(w, FULL, seed);
    data = seed;
    match(w, FULL, FULL, 299, 32767);  // 32,769 bytes with period 300
    for (int i = 0; i < 32769; ++i) data.push_back(data[data.size() - 300]);
    StreamBytes fill = repeat('f', 0xC000 - data.size());
    literalRun(w, FULL, StreamBytes(fill.begin(), fill.begin() + 16000));
    match(w, FULL, FULL, 0, static_cast<std::uint32_t>(fill.size() - 16000 - 2));
    literalRun(w, FULL, {});
    data.insert(data.end(), fill.begin(), fill.end());
    ASSERT_EQ(data.size(), 0xC000u);
    chunkHeader(w, nullptr, nullptr, nullptr, 2);
    literalRun(w, FULL, {});
    match(w, FULL, FULL, 32767, 0x4000 - 2);
    for (int i = 0; i < 0x4000; ++i) data.push_back(data[data.size() - 32768]);
    literalRun(w, FULL, {});
    ASSERT_EQ(data[0xC000], data[0x4000]);  // the first byte the flush kept

    StreamBytes member = packedMember(w.bytes, data, 2);
    MemberRun run;
    EXPECT_TRUE(run.unpack(member).ok);
    EXPECT_TRUE(run.output() == data);
    std::vector<std::string> calls = run.transfers();
    ASSERT_GE(calls.size(), 3u);
    // Flush of chunk 1, flush of the last chunk, the final write of what it kept.
    EXPECT_EQ((std::vector<std::string>(calls.end() - 3, calls.end())),
              (std::vector<std::string>{"write 16384", "write 16384", "write 32768"}));
    Pair().agree(member);
}

TEST(Decoder, ChunkEndingExactlyAtTheWindowsEnd) {
    StreamBytes data = bytesOf("q");
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 3);
    literalRun(w, FULL, data);
    match(w, FULL, FULL, 0, 32767);
    literalRun(w, FULL, {});
    match(w, FULL, FULL, 0, 0x10000 - 1 - 32769 - 2);
    literalRun(w, FULL, {});
    chunkHeader(w, nullptr, nullptr, nullptr, 1);
    literalRun(w, FULL, bytesOf("end"));
    data = repeat('q', 0x10000);
    data.insert(data.end(), {'e', 'n', 'd'});
    expectMember(w.bytes, 2, data, true);
}

TEST(Decoder, LastWordCutToItsLowByte) {
    // A match whose bits fill their word exactly, so that the last run's 4-bit code
    // opens a word of its own and leaves its high byte empty.
    for (std::uint32_t m : {0u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u, 8192u, 16384u})
        for (std::uint32_t d : {0u, 2u}) {
            StreamWriter w;
            w.bits(0, 2);
            chunkHeader(w, &FULL, &FULL, &FULL, 2);
            literalRun(w, FULL, bytesOf("cut"));
            match(w, FULL, FULL, d, m);
            if (w.freeBits() != 0) continue;
            writeValue(w, FULL, 0);
            std::size_t whole = w.bytes.size();
            w.cutLastWord();
            ASSERT_EQ(w.bytes.size(), whole - 1);
            StreamBytes data = bytesOf("cut");
            for (std::uint32_t i = 0; i < m + 2; ++i) data.push_back(data[data.size() - d - 1]);
            expectMember(w.bytes, 1, data, true);
            return;
        }
    FAIL() << "no match filled its word";
}

TEST(Decoder, StreamWithoutOutputSucceedsWithCrcZero) {
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 1);
    literalRun(w, FULL, {});
    expectMember(w.bytes, 1, {}, true);
}

// Between chunks the input is refilled once the reader stands past 0x7000 (fewer than
// 0x8000 unread bytes below 0xF000), not at 0x7000 itself. Chunk 1 ends with its last
// literal byte just before `end` and its output past the flush mark; chunk 2 ends far past
// 0x7000; chunk 3 lies behind the first fill. Where the refill falls shows in the order of
// the reads and writes, and in what a read that fails there leaves on disk.
TEST(Decoder, RefillOnlyPastItsMark) {
    for (std::uint32_t end : {0x7000u, 0x7001u}) {
        SCOPED_TRACE(end);
        StreamBytes data;
        auto stream = [&](std::uint32_t firstRun) {
            data.clear();
            StreamWriter w;
            w.bits(0, 2);
            chunkHeader(w, &FULL, &FULL, &FULL, 2);
            StreamBytes first(firstRun);
            for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
            literalRun(w, FULL, first);
            data = first;
            match(w, FULL, FULL, 0, 0x6000 - 2);
            data.insert(data.end(), 0x6000, data.back());
            StreamBytes last = repeat('L', 16);
            literalRun(w, FULL, last);
            data.insert(data.end(), last.begin(), last.end());
            std::size_t chunkOneEnd = w.bytes.size();
            chunkHeader(w, nullptr, nullptr, nullptr, 1);
            StreamBytes second = repeat('2', 0x7000);
            literalRun(w, FULL, second);
            data.insert(data.end(), second.begin(), second.end());
            chunkHeader(w, nullptr, nullptr, nullptr, 1);
            StreamBytes third = repeat('3', 0x2000);
            literalRun(w, FULL, third);
            data.insert(data.end(), third.begin(), third.end());
            return std::pair{w.bytes, chunkOneEnd};
        };
        // Every first run tried takes the same bits, so chunk 1's end moves with it.
        std::size_t probe = stream(0x6000).second;
        auto [packed, chunkOneEnd] = stream(static_cast<std::uint32_t>(0x6000 + end - probe));
        ASSERT_EQ(chunkOneEnd, end);
        ASSERT_GT(packed.size(), 0xF000u);
        StreamBytes member = packedMember(packed, data, 3);

        std::uint32_t chunkOneOutput = static_cast<std::uint32_t>(data.size()) - 0x7000 - 0x2000;
        ASSERT_GE(chunkOneOutput, unpack::OUTPUT_FLUSH_MARK);
        std::string flushOne = "write " + std::to_string(chunkOneOutput - 0x8000);
        std::string refill = "read " + std::to_string(packed.size() - 0xF000);
        std::vector<std::string> expected = {"read 8", "read 10", "read 61440"};
        if (end > 0x7000) expected.push_back(refill);
        expected.push_back(flushOne);
        if (end == 0x7000) expected.push_back(refill);
        expected.insert(expected.end(), {"write 28672", "write 40960"});
        MemberRun run;
        EXPECT_TRUE(run.unpack(member).ok);
        EXPECT_TRUE(run.output() == data);
        EXPECT_EQ(run.transfers(), expected);
        Pair().agree(member);

        // The refill's read fails: chunk 1's flush is on disk only where it came first.
        MemberRun failing;
        failing.host.failAt(Call::Read, 4);
        unpack::UnpackStatus status = failing.unpack(member);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.value, unpack::READ_ERROR);
        EXPECT_EQ(failing.output().size(), end == 0x7000 ? chunkOneOutput - 0x8000 : 0u);
    }
}

// ---- Hostile streams: each ends the decoding where the damage is found, keeps what
// was decoded before, and fails although its CRCs are right for those bytes.

// Chunk 1 of every hostile stream: "hello", complete tables.
StreamWriter helloChunk() {
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 1);
    literalRun(w, FULL, bytesOf("hello"));
    return w;
}

TEST(DecoderGuards, SymbolCountAboveSixteen) {
    StreamWriter w = helloChunk();
    w.bits(17, 5);
    for (int i = 0; i < 17; ++i) w.bits(5, 4);
    w.bits(0, 64);
    expectMember(w.bytes, 2, bytesOf("hello"), false);
}

TEST(DecoderGuards, CodeThatMatchesNoEntry) {
    CodeTable incomplete({0, 0, 0, 2});  // the one code 00; the bits 11 match nothing
    StreamWriter w = helloChunk();
    chunkHeader(w, &incomplete, nullptr, nullptr, 1);
    w.bits(3, 2);
    w.bits(0, 32);
    expectMember(w.bytes, 2, bytesOf("hello"), false);
}

TEST(DecoderGuards, FirstChunkKeepingATableNeverSent) {
    // Kept but never read: valid.
    StreamWriter unread;
    unread.bits(0, 2);
    chunkHeader(unread, &FULL, nullptr, nullptr, 1);
    literalRun(unread, FULL, bytesOf("fine"));
    expectMember(unread.bytes, 1, bytesOf("fine"), true);
    // Read: the table holds nothing from this work area.
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, nullptr, &FULL, 2);
    literalRun(w, FULL, bytesOf("ab"));
    match(w, FULL, FULL, 0, 0);
    literalRun(w, FULL, {});
    expectMember(w.bytes, 1, bytesOf("ab"), false);
}

TEST(DecoderGuards, RunCountZeroAndChunkCountZero) {
    StreamWriter w = helloChunk();
    chunkHeader(w, nullptr, nullptr, nullptr, 0);
    literalRun(w, FULL, bytesOf("more"));
    expectMember(w.bytes, 2, bytesOf("hello"), false);
    // A chunk count of 0 decodes nothing, though all packed bytes are read.
    expectMember(helloChunk().bytes, 0, {}, false);
}

TEST(DecoderGuards, ChunkOutputBeyondTheWindow) {
    // 0x10000 bytes fit; one more does not, and that match is not copied.
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &FULL, &FULL, &FULL, 4);
    literalRun(w, FULL, bytesOf("q"));
    match(w, FULL, FULL, 0, 32767);
    literalRun(w, FULL, {});
    match(w, FULL, FULL, 0, 0x10000 - 1 - 32769 - 2);
    literalRun(w, FULL, {});
    match(w, FULL, FULL, 0, 0);
    literalRun(w, FULL, {});
    expectMember(w.bytes, 1, repeat('q', 0x10000), false);
    // The same for a literal run.
    StreamWriter l;
    l.bits(0, 2);
    chunkHeader(l, &FULL, &FULL, &FULL, 3);
    literalRun(l, FULL, bytesOf("q"));
    match(l, FULL, FULL, 0, 32767);
    literalRun(l, FULL, {});
    match(l, FULL, FULL, 0, 0x10000 - 1 - 32769 - 2);
    literalRun(l, FULL, bytesOf("!"));
    expectMember(l.bytes, 1, repeat('q', 0x10000), false);
}

TEST(DecoderGuards, ChunkInputBeyondItsReach) {
    // A chunk may read 0x8000 bytes from the bit reader's position at its start, the
    // word that the reader loads behind a literal run included. The first chunk
    // starts at position 2: reading the two leading bits loaded the second word. A
    // run that ends two bytes before the limit is valid, one byte longer is not.
    for (std::uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        // Where the run's bytes start: every run size tried has the same code length.
        StreamWriter probe;
        probe.bits(0, 2);
        chunkHeader(probe, &FULL, &FULL, &FULL, 1);
        writeValue(probe, FULL, 0x4000);
        std::uint32_t at = static_cast<std::uint32_t>(probe.bytes.size());
        StreamBytes literals(2 + 0x8000 - 2 - at + extra, 'r');
        StreamWriter w;
        w.bits(0, 2);
        chunkHeader(w, &FULL, &FULL, &FULL, 1);
        literalRun(w, FULL, literals);
        ASSERT_EQ(w.bytes.size(), at + literals.size());
        expectMember(w.bytes, 1, extra ? StreamBytes{} : literals, extra == 0);
    }
}

TEST(DecoderGuards, MatchBeforeTheFirstByte) {
    for (std::uint32_t d : {1u, 2u}) {  // distance 2 reaches the first byte, 3 does not
        StreamWriter w;
        w.bits(0, 2);
        chunkHeader(w, &FULL, &FULL, &FULL, 2);
        literalRun(w, FULL, bytesOf("ab"));
        match(w, FULL, FULL, d, 0);
        literalRun(w, FULL, {});
        expectMember(w.bytes, 1, d == 1 ? bytesOf("abab") : bytesOf("ab"), d == 1);
    }
}

}  // namespace
}  // namespace sfx::testing
