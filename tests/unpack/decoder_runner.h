// Runs a packed member's stream through one of the decoders directly, over memory,
// recording every fill and write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "unpack/decode_packed.h"
#include "unpack/member_format.h"
#include "unpack/stepwise_decoder.h"
#include "unpack/work_area.h"

namespace sfx::testing {

using unpack::PackedResult;
using unpack::WorkArea;

// Feeds a member's packed bytes and records every fill and write.
class RecordingIo : public unpack::PackedIo {
public:
    RecordingIo(const StreamBytes& member, WorkArea& work) : work_(work) {
        if (member.size() > unpack::PACKED_HEADER_SIZE) packed_.assign(member.begin() + 18, member.end());
    }
    std::uint32_t inputRemaining() const override { return static_cast<std::uint32_t>(packed_.size() - taken_); }
    bool fillInput(std::uint8_t* window, std::uint32_t offset, std::uint32_t& count) override {
        count = std::min(unpack::INPUT_FILL_LIMIT - offset, inputRemaining());
        std::copy_n(packed_.begin() + taken_, count, window + offset);
        taken_ += count;
        calls.push_back("fill " + std::to_string(offset) + " " + std::to_string(count));
        return true;
    }
    bool writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        calls.push_back("write " + std::to_string(count));
        output.insert(output.end(), window + offset, window + offset + count);
        return true;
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
inline
Outcome decodeWith(Decode decode, const StreamBytes& member, WorkArea& work) {
    RecordingIo io(member, work);
    std::uint8_t chunkCount = member.size() > unpack::HEADER_CHUNK_COUNT ? member[unpack::HEADER_CHUNK_COUNT] : 1;
    PackedResult result = decode(work, io, chunkCount);
    io.writeOutput(work.outputWindow, result.outputStart, result.outputPosition);
    return {result, io.calls, io.output};
}

inline bool sameTables(const WorkArea& a, const WorkArea& b) {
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

// The flat decoder on the same packed bytes: no fills or writes, the output in one
// buffer. `output` starts dirty, so that a byte it fails to write shows.
inline Outcome decodeFlat(const StreamBytes& member, WorkArea& work) {
    StreamBytes packed;
    if (member.size() > unpack::PACKED_HEADER_SIZE) packed.assign(member.begin() + 18, member.end());
    std::uint8_t chunkCount = member.size() > unpack::HEADER_CHUNK_COUNT ? member[unpack::HEADER_CHUNK_COUNT] : 1;
    StreamBytes output(77, 0xA5);
    PackedResult result = unpack::decodePackedFlat(work, packed, output, chunkCount);
    return {result, {}, output};
}

// The flat decoder into a buffer of exactly `room` bytes, allocated alone so that
// the address sanitizer sees a write past it. `output` holds the bytes produced.
inline Outcome decodeSpan(const StreamBytes& member, WorkArea& work, std::size_t room) {
    StreamBytes packed;
    if (member.size() > unpack::PACKED_HEADER_SIZE) packed.assign(member.begin() + 18, member.end());
    std::uint8_t chunkCount = member.size() > unpack::HEADER_CHUNK_COUNT ? member[unpack::HEADER_CHUNK_COUNT] : 1;
    auto buffer = std::make_unique<std::uint8_t[]>(room);
    std::span<std::uint8_t> output(buffer.get(), room);
    PackedResult result = unpack::decodePackedFlat(work, packed, output, chunkCount);
    std::size_t produced = std::size_t(result.outputStart) + result.outputPosition;
    EXPECT_LE(produced, room);
    return {result, {}, StreamBytes(buffer.get(), buffer.get() + std::min(produced, room))};
}

inline void copyTables(WorkArea& to, const WorkArea& from) {
    to.runTable = from.runTable;
    to.distanceTable = from.distanceTable;
    to.lengthTable = from.lengthTable;
}

// Work areas that went through the same members: one per decoder.
struct Pair {
    std::unique_ptr<WorkArea> stepwise = std::make_unique<WorkArea>();
    std::unique_ptr<WorkArea> fast = std::make_unique<WorkArea>();
    std::unique_ptr<WorkArea> flat = std::make_unique<WorkArea>();
    std::unique_ptr<WorkArea> span = std::make_unique<WorkArea>();
    std::unique_ptr<WorkArea> cut = std::make_unique<WorkArea>();

    // Runs all three and checks that they agree; returns the fast decoder's outcome.
    Outcome agree(const StreamBytes& member) {
        Outcome a = decodeWith(unpack::decodePackedStepwise, member, *stepwise);
        Outcome b = decodeWith(unpack::decodePacked, member, *fast);
        EXPECT_EQ(a.result.damaged, b.result.damaged);
        EXPECT_EQ(a.result.outputPosition, b.result.outputPosition);
        EXPECT_EQ(a.calls, b.calls);
        EXPECT_TRUE(a.output == b.output) << "outputs of " << a.output.size() << " and " << b.output.size()
                                          << " bytes differ";
        EXPECT_TRUE(sameTables(*stepwise, *fast));
        Outcome c = decodeFlat(member, *flat);
        EXPECT_EQ(a.result.damaged, c.result.damaged);
        EXPECT_EQ(a.result.outputPosition, c.result.outputPosition);
        EXPECT_TRUE(a.output == c.output) << "flat output of " << c.output.size() << " bytes differs";
        EXPECT_TRUE(sameTables(*stepwise, *flat));
        // Into a caller's buffer of exactly the output's size: the same; one byte
        // short: damage, with the same bytes before it.
        copyTables(*cut, *span);
        Outcome d = decodeSpan(member, *span, a.output.size());
        EXPECT_EQ(a.result.damaged, d.result.damaged);
        EXPECT_TRUE(a.output == d.output) << "output into a span of " << d.output.size() << " bytes differs";
        EXPECT_TRUE(sameTables(*stepwise, *span));
        if (!a.output.empty()) {
            Outcome e = decodeSpan(member, *cut, a.output.size() - 1);
            EXPECT_TRUE(e.result.damaged);
            EXPECT_TRUE(std::equal(e.output.begin(), e.output.end(), a.output.begin()))
                << "output cut at " << e.output.size() << " bytes differs";
        }
        return b;
    }
};

}  // namespace sfx::testing
