#include "pack/optimal_parse.h"

#include <algorithm>
#include <array>
#include <limits>
#include <thread>

#include "common/start_thread.h"
#include "pack/huffman_builder.h"
#include "pack/match_tree.h"
#include "pack/table_writer.h"
#include "unpack/huffman_table.h"

namespace sfx::pack {
namespace {

enum { RUN_VALUES, DISTANCE_VALUES, LENGTH_VALUES, VALUE_KINDS };
using KindCounts = std::array<SymbolCounts, VALUE_KINDS>;

// A symbol the last codes lacked is priced a little above the longest code we send.
constexpr std::uint32_t ABSENT_CODE_BITS = unpack::FAST_CODE_LENGTH + 1;

// Bits of a value, its code and extra bits, for each kind of value.
struct Prices {
    std::array<std::array<std::uint32_t, MAX_SYMBOLS>, VALUE_KINDS> bits{};

    std::uint32_t operator()(int kind, std::uint32_t value) const {
        return bits[kind][valueSymbol(std::min(value, MAX_CODED_VALUE))];
    }

    static Prices fromCodeLengths(const std::array<CodeLengths, VALUE_KINDS>& lengths) {
        Prices prices;
        for (int k = 0; k < VALUE_KINDS; ++k)
            for (int s = 0; s < MAX_SYMBOLS; ++s)
                prices.bits[k][s] = (lengths[k][s] ? lengths[k][s] : ABSENT_CODE_BITS) + extraBits(s);
        return prices;
    }

    static Prices fromCounts(const KindCounts& counts) {
        std::array<CodeLengths, VALUE_KINDS> lengths;
        for (int k = 0; k < VALUE_KINDS; ++k) lengths[k] = buildCodeLengths(counts[k], unpack::FAST_CODE_LENGTH);
        return fromCodeLengths(lengths);
    }

    // Before any block has been parsed: codes of the shape typical data gives, short
    // runs and lengths cheap, distances about even over their classes.
    static Prices typical() {
        std::array<CodeLengths, VALUE_KINDS> lengths{};
        lengths[RUN_VALUES] = {1, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10};
        lengths[DISTANCE_VALUES] = {5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5};
        lengths[LENGTH_VALUES] = {2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10};
        return fromCodeLengths(lengths);
    }
};

KindCounts countValues(std::span<const Sequence> sequences) {
    KindCounts counts{};
    for (const Sequence& s : sequences) {
        ++counts[RUN_VALUES][valueSymbol(std::min(s.literalLength, MAX_CODED_VALUE))];
        if (s.matchLength == 0) continue;
        ++counts[DISTANCE_VALUES][valueSymbol(unpack::distanceValue(s.distance))];
        ++counts[LENGTH_VALUES][valueSymbol(std::min(unpack::lengthValue(s.matchLength), MAX_CODED_VALUE))];
    }
    return counts;
}

// What the block's sequences cost sent with tables of their own, decode prices included.
std::uint64_t blockCost(std::span<const Sequence> sequences, const KindCounts& counts, const ParseOptions& options) {
    std::uint64_t bits = 0;
    for (int k = 0; k < VALUE_KINDS; ++k) {
        CodeTable table = makeCodeTable(buildCodeLengths(counts[k], unpack::FAST_CODE_LENGTH));
        bits += table.transmissionBits() + table.codedBits(counts[k]);
    }
    for (const Sequence& s : sequences) {
        bits += 8 * std::uint64_t(s.literalLength);
        if (s.literalLength != 0) bits += static_cast<std::uint64_t>(std::max(options.runStartCost, 0));
        if (s.matchLength != 0) bits += static_cast<std::uint64_t>(std::max(options.matchCost, 0));
    }
    return bits;
}

// Appends a parse of the bytes that follow: its first literal run continues the run
// that ends `sequences`.
void appendSequences(std::vector<Sequence>& sequences, const std::vector<Sequence>& next) {
    Sequence& open = sequences.back();
    open = {open.literalLength + next.front().literalLength, next.front().matchLength, next.front().distance};
    sequences.insert(sequences.end(), next.begin() + 1, next.end());
}

// Lengths below this have their bits in a table while a block is parsed.
constexpr std::uint32_t LENGTH_PRICES = 512;
// And literal runs below this, the price of one more literal.
constexpr std::uint32_t RUN_PRICES = 64;

// The cheapest way found to a position, in 8 bytes: its price, and the step that
// arrives there, a match's length and distance or a literal and the run it ends.
struct Arrival {
    std::uint32_t price = std::numeric_limits<std::uint32_t>::max();
    std::uint16_t length = 0;  // 0 for a literal; at most MAX_MATCH
    // A match's distance, at most MAX_DISTANCE; after a literal, the literals since the
    // last match, held at RUN_HELD once past it, where every run codes alike.
    std::uint16_t tail = 0;

    std::uint32_t literalRun() const { return length == 0 ? tail : 0; }
};
constexpr std::uint32_t RUN_HELD = 0xFFFF;
static_assert(MAX_CODED_VALUE < RUN_HELD);
static_assert(MAX_MATCH <= 0xFFFF && MAX_DISTANCE <= 0xFFFF);

class BlockParser {
public:
    // The parser of the data's segment [begin, end), with the window before it as history.
    BlockParser(std::span<const std::uint8_t> data, std::uint32_t begin, std::uint32_t end,
                const ParseOptions& options)
        : options_(options), end_(end), finder_(data, options.maxChain, options.niceLength, options.treeKeyBytes) {
        for (std::uint32_t at = begin > MAX_DISTANCE ? begin - MAX_DISTANCE : 0; at < begin; ++at) finder_.skip(at);
    }

    // The matches at each position of [begin, end), none reaching past `end` but one
    // of niceLength or more, which the parse takes whole and which moves the block's
    // end behind it. Inside such a match the positions are only inserted. Returns the
    // block's end.
    std::uint32_t collect(std::uint32_t begin, std::uint32_t end) {
        std::uint32_t n = end - begin;
        const std::uint32_t reach = end_ - begin;
        std::uint32_t count = 0;  // matches_ in use: the vector only grows
        first_.resize(std::size_t(n) + 1);
        jump_.assign(n, 0);
        for (std::uint32_t i = 0; i < n;) {
            first_[i] = count;
            if (matches_.size() < count + finder_.maxMatches())
                matches_.resize(std::max(2 * matches_.size(), count + finder_.maxMatches()));
            Match* const found = matches_.data() + count;
            const std::uint32_t reported = static_cast<std::uint32_t>(finder_.find(begin + i, found) - found);
            std::uint32_t longest = reported != 0 ? found[reported - 1].length : 0;
            if (longest >= options_.niceLength) {
                // Taken whole: the block ends behind it if it reaches past the end.
                found[0] = found[reported - 1];
                longest = std::min(longest, reach - i);
                found[0].length = longest;
                ++count;
                if (i + longest > n) {
                    n = i + longest;
                    first_.resize(std::size_t(n) + 1);
                    jump_.resize(n, 0);
                }
                jump_[i] = longest;
                for (std::uint32_t k = 1; k < longest; ++k) {
                    first_[i + k] = count;
                    finder_.skip(begin + i + k);
                }
                i += longest;
                continue;
            }
            // The lengths rise, so only a block's last positions cut any; of the matches
            // cut to one length the nearest stays.
            const std::uint32_t room = n - i;
            if (longest <= room) {
                count += reported;
            } else {
                for (std::uint32_t m = 0; m < reported; ++m) {
                    Match match = found[m];
                    match.length = std::min(match.length, room);
                    if (match.length < MIN_MATCH || (count > first_[i] && matches_[count - 1].length >= match.length))
                        continue;
                    matches_[count++] = match;
                }
            }
            ++i;
        }
        first_[n] = count;
        return begin + n;
    }

    // The cheapest path through the collected block, `openRun` literals already before it.
    void parse(const Prices& prices, std::uint32_t openRun, std::vector<Sequence>& out) {
        const std::uint32_t n = static_cast<std::uint32_t>(first_.size() - 1);
        arrivals_.assign(std::size_t(n) + 1, Arrival{});
        arrivals_[0] = {0, 0, static_cast<std::uint16_t>(std::min(openRun, RUN_HELD))};
        const std::uint32_t matchCost = static_cast<std::uint32_t>(std::max(options_.matchCost, 0));
        const std::uint32_t runBreakCost = static_cast<std::uint32_t>(std::max(options_.runBreakCost, 0));
        const std::uint32_t runStartCost = static_cast<std::uint32_t>(std::max(options_.runStartCost, 0));
        const std::uint32_t emptyRun = prices(RUN_VALUES, 0);
        // The bits of each length short enough to be looked up: all but those of matches
        // taken whole, where niceLength is long.
        std::array<std::uint32_t, LENGTH_PRICES> lengthPrices;
        for (std::uint32_t length = 0; length < LENGTH_PRICES; ++length)
            lengthPrices[length] = length < MIN_MATCH ? 0 : prices(LENGTH_VALUES, unpack::lengthValue(length));
        // A literal after `run` others lengthens the open run: its byte, the change in
        // the run's code, and the reader's work for a run that starts there. The short
        // runs' prices are looked up.
        auto literalPrice = [&](std::uint32_t run) {
            return 8 + prices(RUN_VALUES, run + 1) - prices(RUN_VALUES, run) + (run == 0 ? runStartCost : 0);
        };
        std::array<std::uint32_t, RUN_PRICES> literalPrices;
        for (std::uint32_t run = 0; run < RUN_PRICES; ++run) literalPrices[run] = literalPrice(run);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Arrival here = arrivals_[i];
            const std::uint32_t literalRun = here.literalRun();
            std::uint32_t run = literalRun + 1;
            std::uint32_t literal = here.price + (literalRun < RUN_PRICES ? literalPrices[literalRun]
                                                                          : literalPrice(literalRun));
            if (literal < arrivals_[i + 1].price)
                arrivals_[i + 1] = {literal, 0, static_cast<std::uint16_t>(std::min(run, RUN_HELD))};

            // A match closes the run; the run behind it starts empty.
            std::uint32_t matchBase =
                here.price + emptyRun + matchCost + (literalRun >= LONG_RUN ? runBreakCost : 0);
            if (jump_[i] != 0) {
                // Taken whole: the positions inside it are not parsed, so only its end is
                // reached.
                const Match match = matches_[first_[i]];
                std::uint32_t price = matchBase + prices(DISTANCE_VALUES, unpack::distanceValue(match.distance)) +
                                      prices(LENGTH_VALUES, unpack::lengthValue(match.length));
                Arrival& to = arrivals_[i + match.length];
                if (price < to.price)
                    to = {price, static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
                i += jump_[i] - 1;
                continue;
            }
            std::uint32_t shortest = MIN_MATCH;
            for (std::uint32_t m = first_[i]; m < first_[i + 1]; ++m) {
                const Match match = matches_[m];
                const std::uint32_t base = matchBase + prices(DISTANCE_VALUES, unpack::distanceValue(match.distance));
                const auto distance = static_cast<std::uint16_t>(match.distance);
                Arrival* to = &arrivals_[i + shortest];
                if (match.length < LENGTH_PRICES) {
                    for (std::uint32_t length = shortest; length <= match.length; ++length, ++to) {
                        const std::uint32_t price = base + lengthPrices[length];
                        if (price < to->price) *to = {price, static_cast<std::uint16_t>(length), distance};
                    }
                } else {
                    for (std::uint32_t length = shortest; length <= match.length; ++length, ++to) {
                        const std::uint32_t price = base + prices(LENGTH_VALUES, unpack::lengthValue(length));
                        if (price < to->price) *to = {price, static_cast<std::uint16_t>(length), distance};
                    }
                }
                shortest = match.length + 1;
            }
        }

        // Back from the end along the cheapest arrivals; the literals met before a match
        // (going back) are the run behind it.
        out.clear();
        out.push_back({0, 0, 0});
        std::uint32_t literals = 0;
        for (std::uint32_t at = n; at > 0;) {
            const Arrival& a = arrivals_[at];
            if (a.length == 0) {
                ++literals;
                --at;
                continue;
            }
            out.back().literalLength = literals;
            literals = 0;
            out.push_back({0, a.length, a.tail});
            at -= a.length;
        }
        out.back().literalLength = literals;
        std::reverse(out.begin(), out.end());
    }

private:
    const ParseOptions& options_;
    std::uint32_t end_;  // the segment's
    MatchTree finder_;
    std::vector<Match> matches_;
    std::vector<std::uint32_t> first_;  // the matches of position i: first_[i] to first_[i + 1]
    std::vector<std::uint32_t> jump_;   // the length of a match taken whole at position i, else 0
    std::vector<Arrival> arrivals_;
};

// The cheapest path through the segment [begin, end), block by block.
std::vector<Sequence> parseSegment(std::span<const std::uint8_t> data, std::uint32_t begin, std::uint32_t end,
                                   const ParseOptions& options) {
    std::vector<Sequence> sequences{{0, 0, 0}};
    BlockParser parser(data, begin, end, options);
    Prices prices = Prices::typical();
    std::vector<Sequence> trial, best;
    const int passes = std::max(options.passes, 1);
    for (std::uint32_t blockBegin = begin; blockBegin < end;) {
        std::uint32_t blockEnd = parser.collect(blockBegin, std::min(end, blockBegin + PARSE_BLOCK));
        std::uint32_t openRun = sequences.back().literalLength;
        std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
        for (int pass = 0; pass < passes; ++pass) {
            parser.parse(prices, openRun, trial);
            KindCounts counts = countValues(trial);
            std::uint64_t cost = blockCost(trial, counts, options);
            if (cost < bestCost) {
                bestCost = cost;
                std::swap(best, trial);
            }
            prices = Prices::fromCounts(counts);
        }
        appendSequences(sequences, best);
        blockBegin = blockEnd;
    }
    return sequences;
}

}  // namespace

SpareThreads::SpareThreads(unsigned count) : spare_(static_cast<int>(count)) {}

bool SpareThreads::take() {
    for (int spare = spare_.load(); spare > 0;)
        if (spare_.compare_exchange_weak(spare, spare - 1)) return true;
    return false;
}

void SpareThreads::acquire() {
    for (;;) {
        int spare = spare_.load();
        if (spare > 0 && spare_.compare_exchange_weak(spare, spare - 1)) return;
        if (spare <= 0) spare_.wait(spare);
    }
}

void SpareThreads::give() {
    ++spare_;
    spare_.notify_one();
}

std::vector<Sequence> parseOptimal(std::span<const std::uint8_t> data, const ParseOptions& options) {
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t segments = size == 0 ? 1 : (size - 1) / PARSE_SEGMENT + 1;
    std::vector<std::vector<Sequence>> parts(segments);
    auto parsePart = [&](std::uint32_t s) {
        std::uint32_t begin = s * PARSE_SEGMENT;
        parts[s] = parseSegment(data, begin, std::min(size, begin + PARSE_SEGMENT), options);
    };
    // Segments in turn, here and on spare threads where there are any: whoever parses a
    // segment, its parse is the same.
    std::atomic<std::uint32_t> next{0};
    auto drain = [&] {
        for (std::uint32_t s; (s = next++) < segments;) parsePart(s);
    };
    // A thread that comes spare while segments wait joins in too: a large file started
    // while every worker is busy still spreads once they are not.
    std::vector<std::thread> helpers;
    auto recruit = [&] {
        while (options.spareThreads && helpers.size() + 1 < segments && next.load() < segments &&
               options.spareThreads->take()) {
            const bool started = common::startThread(helpers, [&] {
                drain();
                options.spareThreads->give();
            });
            // One the host will not start stays spare, and this thread parses on.
            if (!started) {
                options.spareThreads->give();
                break;
            }
        }
    };
    recruit();
    for (std::uint32_t s; (s = next++) < segments;) {
        parsePart(s);
        recruit();
    }
    for (std::thread& helper : helpers) helper.join();

    std::vector<Sequence> sequences = std::move(parts[0]);
    for (std::uint32_t s = 1; s < segments; ++s) appendSequences(sequences, parts[s]);
    return sequences;
}

}  // namespace sfx::pack
