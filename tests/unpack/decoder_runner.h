// Runs a packed member's stream through one of the decoders directly, over memory,
// recording every fill and write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "unpack/decode_literal.h"
#include "unpack/decode_packed.h"
#include "unpack/member_format.h"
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
    std::uint32_t fillInput(std::uint8_t* window, std::uint32_t offset) override {
        std::uint32_t count = std::min(unpack::INPUT_FILL_LIMIT - offset, inputRemaining());
        std::copy_n(packed_.begin() + taken_, count, window + offset);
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

}  // namespace sfx::testing
