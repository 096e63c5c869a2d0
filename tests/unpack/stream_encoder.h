// A plain greedy LZ77 encoder over the test's stream writer: real data as valid
// packed members, independent of the project's encoder, for the side-by-side test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "stream_writer.h"

namespace sfx::testing {

// Huffman code lengths for 16 symbols (at most 15 bits with 16 symbols); a lone used
// symbol gets length 1, and a table with no used symbol one code for symbol 0.
inline std::vector<int> huffmanLengths(const std::vector<std::uint64_t>& freq) {
    // Holds 0 for an unused symbol throughout; a used one holds its negated leaf number until the
    // tree is built, then its code length.
    std::vector<int> lengths(freq.size(), 0);
    using Node = std::pair<std::uint64_t, int>;
    // The smallest weight comes out first, and equal weights come out by node number, so the same
    // frequencies give the same lengths.
    std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
    // Index of each node's parent, leaves first and then merged nodes; -1 marks a node that has
    // none yet.
    std::vector<int> parent;
    for (std::size_t s = 0; s < freq.size(); ++s)
        if (freq[s]) {
            heap.push({freq[s], static_cast<int>(parent.size())});
            parent.push_back(-1);
            lengths[s] = -static_cast<int>(parent.size());  // leaf index + 1, negated
        }
    if (heap.size() <= 1) {
        for (int& l : lengths) l = l ? 1 : 0;
        if (heap.empty()) lengths[0] = 1;
        return lengths;
    }
    // Joins the two lightest nodes until the root is left. Weights 5, 1, 2 join as 1 + 2 = 3, then
    // 3 + 5 = 8, which gives the lengths 1, 2, 2.
    while (heap.size() > 1) {
        Node a = heap.top(); heap.pop();
        Node b = heap.top(); heap.pop();
        int id = static_cast<int>(parent.size());
        parent.push_back(-1);
        parent[a.second] = id;
        parent[b.second] = id;
        heap.push({a.first + b.first, id});
    }
    for (int& l : lengths) {
        if (!l) continue;
        int depth = 0;
        // Turns -1 back into leaf 0, -2 into leaf 1, and counts the steps up to the root.
        for (int n = -l - 1; parent[n] != -1; n = parent[n]) ++depth;
        l = depth;
    }
    return lengths;
}

struct EncodeOptions {
    // Output bytes per chunk at most; below 32,768, so that no literal run is longer
    // than a value can say.
    std::size_t chunkOutput = 0x3000;
    // Earlier positions tried for a match at each place; more can find longer matches but takes
    // more time.
    int chainDepth = 16;
    // Must be at least 2, because a match is stored as its length minus 2.
    std::size_t minMatch = 3;
};

// The whole member: header and stream.
inline StreamBytes encodeGreedy(const StreamBytes& data, const EncodeOptions& options = {}) {
    // A literal run followed, if `match` is set, by a copy: `d` is the distance minus 1 and `m`
    // the length minus 2.
    struct Op { std::uint32_t run; std::size_t literalAt; std::uint32_t d, m; bool match; };
    constexpr std::size_t HASH = 1 << 15;
    // `head` gives the newest position for a hash and `prev` the one before it with the same hash;
    // -1 ends the chain.
    std::vector<std::int64_t> head(HASH, -1), prev(data.size(), -1);
    auto hashAt = [&](std::size_t i) {
        // Different triples can share a hash, so a candidate's bytes still have to be compared.
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (HASH - 1);
    };
    auto insert = [&](std::size_t i) {
        if (i + 3 > data.size()) return;
        std::size_t h = hashAt(i);
        prev[i] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };

    StreamWriter w;
    w.bits(0, 2);
    int chunks = 0;
    std::size_t at = 0;
    // Runs once even for empty data, which gives one chunk with a single empty run.
    do {
        std::size_t chunkEnd = std::min(data.size(), at + options.chunkOutput);
        std::vector<Op> ops;
        std::size_t runStart = at;
        while (at < chunkEnd) {
            std::size_t bestLen = 0, bestDist = 0;
            if (at + 3 <= data.size()) {
                int depth = options.chainDepth;
                for (std::int64_t c = head[hashAt(at)]; c >= 0 && depth-- > 0; c = prev[c]) {
                    std::size_t dist = at - static_cast<std::size_t>(c);
                    // The chain leads from newer to older positions, so all later candidates would
                    // be farther still.
                    if (dist > 0x8000) break;
                    // Ends the match within the chunk and keeps `m` at 32,767 or less. The source
                    // may run into the bytes being matched: in "aaaa" position 1 matches 3 bytes
                    // at distance 1.
                    std::size_t len = 0, most = std::min<std::size_t>(chunkEnd - at, 32769);
                    while (len < most && data[c + len] == data[at + len]) ++len;
                    if (len > bestLen) bestLen = len, bestDist = dist;
                }
            }
            // The limit on ops keeps their number, with the closing run, inside the 16-bit count.
            if (bestLen >= options.minMatch && at - runStart <= 32767 && ops.size() < 65000) {
                ops.push_back({static_cast<std::uint32_t>(at - runStart), runStart,
                               static_cast<std::uint32_t>(bestDist - 1),
                               static_cast<std::uint32_t>(bestLen - 2), true});
                // Positions inside the match are entered too, so later matches can start there.
                for (std::size_t k = 0; k < bestLen; ++k) insert(at + k);
                at += bestLen;
                runStart = at;
            } else {
                insert(at);
                ++at;
            }
        }
        // Each chunk ends with a run that has no match behind it, even if that run is empty.
        ops.push_back({static_cast<std::uint32_t>(at - runStart), runStart, 0, 0, false});

        // The tables come before the ops in the stream, so the symbols are counted in a pass of
        // their own before anything is written.
        std::vector<std::uint64_t> fr(16), fd(16), fm(16);
        for (const Op& op : ops) {
            ++fr[symbolOf(op.run)];
            if (op.match) ++fd[symbolOf(op.d)], ++fm[symbolOf(op.m)];
        }
        CodeTable tr(huffmanLengths(fr)), td(huffmanLengths(fd)), tm(huffmanLengths(fm));
        writeTable(w, tr);
        writeTable(w, td);
        writeTable(w, tm);
        w.bits(static_cast<std::uint32_t>(ops.size()), 16);
        for (const Op& op : ops) {
            writeValue(w, tr, op.run);
            w.literals(data.data() + op.literalAt, op.run);
            if (op.match) {
                writeValue(w, td, op.d);
                writeValue(w, tm, op.m);
            }
        }
        ++chunks;
    } while (at < data.size());
    w.cutLastWord();
    return packedMember(w.bytes, data, chunks);
}

}  // namespace sfx::testing
