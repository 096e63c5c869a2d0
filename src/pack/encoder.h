// What the packed method's parsers share: their options and their result, a list of
// sequences, which is all the chunk writer needs. The parsers themselves: greedy_parse.h,
// lazy_parse.h over hash_chains.h, and optimal_parse.h over match_tree.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "unpack/value_code.h"

namespace sfx::pack {

class SpareThreads;

// The match bases are the format's.
using unpack::MAX_DISTANCE;
using unpack::MAX_MATCH;
using unpack::MIN_MATCH;

// Literal bytes, then a match that copies `matchLength` bytes from `distance` bytes
// back. The last sequence of a parse has no match (matchLength 0).
struct Sequence {
    std::uint32_t literalLength;
    std::uint32_t matchLength;
    std::uint32_t distance;
};

enum class ParseMethod { Greedy, Lazy, Optimal };

struct ParseOptions {
    ParseMethod method = ParseMethod::Lazy;
    int maxChain = 256;               // chain links, or the optimal parse's tree nodes, per position
    std::uint32_t niceLength = 258;   // a match this long ends the search
    std::uint32_t lazyLength = 128;   // a match this long is taken without looking further
    std::uint32_t goodLength = 32;    // a match this long cuts the next search to a quarter
    // Bits charged to every match on top of its coded size: what decoding one more
    // match and literal run costs, weighed against the bits it saves. Decode time goes
    // with the number of codes, so a match that saves only a few bits is not taken.
    int matchCost = 3;
    // Bits charged on top to a match that would end a literal run of LONG_RUN bytes or
    // more: on data that does not pack, chance matches would break runs that the
    // reader copies whole.
    int runBreakCost = 32;
    // The optimal parse only: passes over each block, each priced with the codes the
    // pass before produced; and bits charged to a literal run that holds bytes, since
    // the reader copies it and realigns behind it.
    int passes = 2;
    int runStartCost = 0;
    // The greedy parse only: after 2^greedySkipShift literals without a match, it
    // steps two bytes at a time, then three, and so on.
    int greedySkipShift = 6;
    // The optimal parse only: the bytes that pick a position's tree (match_tree.h), 3
    // or 4. A tree of 4 is walked faster and finds about as much where the search is
    // shallow; the deepest searches find more in a tree of 3.
    int treeKeyBytes = 3;
    // The optimal parse only: threads it may borrow for a large file's segments.
    SpareThreads* spareThreads = nullptr;
    // A packed member's encoder first judges whether the data could pack at all
    // (pack_judge.h), and for data that could not writes literals alone, as the parse
    // would come to, without the parse: the levels whose parse costs more than the judge.
    bool judgeFirst = false;
};

constexpr std::uint32_t LONG_RUN = 32;

// The optimal parse (optimal_parse.h) without decode costs: the tightest parse.
constexpr ParseOptions OPTIMAL_PARSE{ParseMethod::Optimal, 48, 64, 128, 32, 0, 0, 2, 0};
// The optimal parse with decode costs: fewer codes to decode for a few bits more.
constexpr ParseOptions OPTIMAL_FAST_DECODE{ParseMethod::Optimal, 32, 32, 128, 32, 7, 32, 2, 0};

// The data as sequences, by the parse that `options.method` names. No match reaches
// before the data's first byte; literal runs and matches may be longer than a chunk can
// hold: the chunk writer cuts them. Positions are 32-bit signed: the data must be below
// 2 GiB (a member holds far less).
std::vector<Sequence> parse(std::span<const std::uint8_t> data, const ParseOptions& options);

// Bits a match saves against sending its bytes as literals, as the parser estimates it.
int matchGain(std::uint32_t length, std::uint32_t distance);

}  // namespace sfx::pack
