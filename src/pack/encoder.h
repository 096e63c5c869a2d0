// The packed method's match finder and parser: LZ77 over hash chains with lazy
// matching. Its result, a list of sequences, is all the chunk writer needs, so a
// better parser can take its place without touching the chunk writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sfx::pack {

constexpr std::uint32_t MIN_MATCH = 2;
constexpr std::uint32_t MAX_MATCH = 32769;     // length value m + 2 with m at most 32,767
constexpr std::uint32_t MAX_DISTANCE = 32768;  // distance value d + 1 with d at most 32,767

// Literal bytes, then a match that copies `matchLength` bytes from `distance` bytes
// back. The last sequence of a parse has no match (matchLength 0).
struct Sequence {
    std::uint32_t literalLength;
    std::uint32_t matchLength;
    std::uint32_t distance;
};

enum class ParseMethod { Lazy, Optimal };

struct ParseOptions {
    ParseMethod method = ParseMethod::Lazy;
    int maxChain = 256;               // chain links followed per position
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
};

constexpr std::uint32_t LONG_RUN = 32;

// The data as sequences; no match reaches before the data's first byte. Literal runs
// and matches may be longer than a chunk can hold: the chunk writer cuts them.
// Positions are 32-bit signed: the data must be below 2 GiB (a member holds far less).
std::vector<Sequence> parseLazy(std::span<const std::uint8_t> data, const ParseOptions& options = {});

// A tighter parse, several times slower: the cheapest path through every match length
// at every position, priced with code lengths from a quick lazy parse's statistics.
// A match of niceLength or more is taken whole, unsearched inside.
std::vector<Sequence> parseOptimal(std::span<const std::uint8_t> data, const ParseOptions& options);

// Settings for parseOptimal that keep it within a few times the lazy parse's time. It
// charges no decode cost: the tightest parse, for a volume that is read rarely.
constexpr ParseOptions OPTIMAL_PARSE{ParseMethod::Optimal, 48, 64, 128, 32, 0, 0};
// The optimal parse with decode costs: at most as large as the default's streams, with
// 3 to 6% fewer codes to decode, at about 10 MB/s, a third of the default's speed.
constexpr ParseOptions OPTIMAL_FAST_DECODE{ParseMethod::Optimal, 32, 32, 128, 32, 7, 32};

// The parse that `options.method` names.
std::vector<Sequence> parse(std::span<const std::uint8_t> data, const ParseOptions& options);

// Bits a match saves against sending its bytes as literals, as the parser estimates it.
int matchGain(std::uint32_t length, std::uint32_t distance);

}  // namespace sfx::pack
