/*
 * Hands the data to the parser that the options name, and estimates in bits what a match is worth.
 */
#include "pack/encoder.h"

#include "pack/greedy_parse.h"
#include "pack/lazy_parse.h"
#include "pack/optimal_parse.h"
#include "pack/table_writer.h"

namespace sfx::pack {
namespace {

// Typical code lengths: a match adds a literal run code, a distance and a length.
int valueCost(std::uint32_t value, int codeBits) { return codeBits + extraBits(valueSymbol(value)); }

}  // namespace

int matchGain(std::uint32_t length, std::uint32_t distance) {
    if (length < MIN_MATCH) return 0;
    int cost = 3 + valueCost(unpack::distanceValue(distance), 4) + valueCost(unpack::lengthValue(length), 2);
    // Literals count as 8 bits each. A match whose codes and extra bits cost that much or more
    // comes out at zero or below, and HashChains::find, which starts from 0, drops it.
    return 8 * static_cast<int>(length) - cost;
}

std::vector<Sequence> parse(std::span<const std::uint8_t> data, const ParseOptions& options) {
    switch (options.method) {
        case ParseMethod::Greedy: return parseGreedy(data, options);
        case ParseMethod::Lazy: return parseLazy(data, options);
        case ParseMethod::Optimal: return parseOptimal(data, options);
    }
    // Only a value outside the enum gets here.
    return parseLazy(data, options);
}

}  // namespace sfx::pack
