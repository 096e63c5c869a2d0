// Random valid packed streams, built op by op with the test's stream writer: random
// literal runs and matches, tables derived from the symbols used (complete or not,
// sometimes kept from the chunk before with a count of 0), chunks up to the limits
// that the windows give. The expected output comes along.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "stream_encoder.h"
#include "stream_writer.h"

namespace sfx::testing {

struct GeneratedMember {
    StreamBytes member;    // header and stream
    StreamBytes unpacked;  // what it unpacks to
};

class StreamGenerator {
public:
    explicit StreamGenerator(std::uint32_t seed) : rng_(seed) {}

    GeneratedMember member() {
        StreamWriter w;
        w.bits(pick(4), 2);  // ignored bits, not always 0
        StreamBytes data;
        std::uint32_t outPos = 0;
        int chunks = 1 + static_cast<int>(pick(6));
        std::optional<CodeTable> kept[3];
        for (int c = 0; c < chunks; ++c) {
            // Now and then a chunk fills the output window exactly.
            std::uint32_t room = 0x10000 - outPos;
            std::uint32_t budget = pick(8) == 0 ? room : std::min<std::uint32_t>(room, 1 + pick(0x4000));
            std::vector<Op> ops = makeOps(data, budget);
            std::vector<std::uint64_t> freq[3] = {std::vector<std::uint64_t>(16), std::vector<std::uint64_t>(16),
                                                 std::vector<std::uint64_t>(16)};
            for (const Op& op : ops) {
                ++freq[0][symbolOf(op.run)];
                if (op.match) ++freq[1][symbolOf(op.d)], ++freq[2][symbolOf(op.m)];
            }
            CodeTable tables[3] = {CodeTable({1}), CodeTable({1}), CodeTable({1})};
            for (int t = 0; t < 3; ++t) {
                bool covered = kept[t].has_value();
                for (int s = 0; covered && s < 16; ++s)
                    if (freq[t][s] && (s >= int(kept[t]->lengths.size()) || kept[t]->lengths[s] == 0)) covered = false;
                if (covered && pick(2) == 0) {
                    w.bits(0, 5);  // keep the table of the chunk before
                    tables[t] = *kept[t];
                    continue;
                }
                tables[t] = randomTable(freq[t]);
                writeTable(w, tables[t]);
                kept[t] = tables[t];
            }
            w.bits(static_cast<std::uint32_t>(ops.size()), 16);
            for (const Op& op : ops) {
                writeValue(w, tables[0], op.run);
                w.literals(op.literals.data(), op.literals.size());
                if (op.match) {
                    writeValue(w, tables[1], op.d);
                    writeValue(w, tables[2], op.m);
                }
            }
            outPos += static_cast<std::uint32_t>(ops.back().end - ops.front().start);
            if (outPos >= 0xC000) outPos = 0x8000;
        }
        if (pick(2)) w.cutLastWord();
        return {packedMember(w.bytes, data, chunks), data};
    }

    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

private:
    struct Op {
        std::uint32_t run;
        StreamBytes literals;
        bool match;
        std::uint32_t d, m;
        std::size_t start, end;  // output offsets of the op
    };

    std::uint32_t smallOrLarge(std::uint32_t most) {
        std::uint32_t v;
        switch (pick(10)) {
            case 0: v = pick(32768); break;
            case 1: v = pick(2000); break;
            default: v = pick(12); break;
        }
        return std::min(v, most);
    }

    // Ops of one chunk producing at most `budget` bytes and reading well within the
    // chunk's input reach; data grows by what they produce.
    std::vector<Op> makeOps(StreamBytes& data, std::uint32_t budget) {
        std::vector<Op> ops;
        std::uint32_t left = budget, literalBytes = 0;
        std::uint32_t runs = 1 + pick(pick(4) == 0 ? 1500 : 40);
        for (std::uint32_t i = 0; i < runs; ++i) {
            Op op{};
            op.start = data.size();
            bool last = i + 1 == runs || left < 3 || literalBytes > 0x2800;
            std::uint32_t most = std::min<std::uint32_t>(left - (last ? 0 : 2), 0x3000 - literalBytes);
            op.run = smallOrLarge(std::min<std::uint32_t>(most, 32767));
            if (data.empty() && !last && op.run == 0) op.run = 1;  // a match needs history
            std::uint8_t alphabet = static_cast<std::uint8_t>(1 + pick(255));
            for (std::uint32_t k = 0; k < op.run; ++k) op.literals.push_back(static_cast<std::uint8_t>(pick(alphabet)));
            data.insert(data.end(), op.literals.begin(), op.literals.end());
            left -= op.run;
            literalBytes += op.run;
            if (!last) {
                std::uint32_t length = 2 + smallOrLarge(std::min<std::uint32_t>(left - 2, 32767));
                std::uint32_t farthest = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 32768));
                std::uint32_t distance = pick(4) == 0 ? farthest : 1 + pick(std::min<std::uint32_t>(farthest, 64));
                op.match = true;
                op.d = distance - 1;
                op.m = length - 2;
                for (std::uint32_t k = 0; k < length; ++k) data.push_back(data[data.size() - distance]);
                left -= length;
            }
            op.end = data.size();
            ops.push_back(std::move(op));
            if (last) break;
        }
        return ops;
    }

    // Lengths for the symbols used, from random weights; sometimes lengthened (an
    // incomplete set), sometimes with unused symbols behind the last used one.
    CodeTable randomTable(std::vector<std::uint64_t> freq) {
        for (auto& f : freq)
            if (f) f = 1 + pick(1000);
        if (pick(4) == 0)
            for (int extra = 0; extra < 3; ++extra) freq[pick(16)] += 1 + pick(50);
        std::vector<int> lengths = huffmanLengths(freq);
        bool any = false;
        for (std::uint64_t f : freq) any = any || f;
        if (!any) lengths[0] = 0, lengths[pick(16)] = 1;
        if (pick(3) == 0)
            for (int& l : lengths)
                if (l && pick(3) == 0) l = std::min(15, l + static_cast<int>(pick(4)));
        int n = 16;
        while (n > 1 && lengths[n - 1] == 0) --n;
        n = std::min(16, n + static_cast<int>(pick(2) ? pick(3) : 0));
        lengths.resize(static_cast<std::size_t>(n));
        return CodeTable(lengths);
    }

    std::mt19937 rng_;
};

}  // namespace sfx::testing
