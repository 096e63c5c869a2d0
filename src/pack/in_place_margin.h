// The in-place margin of a packed stream: the bytes a buffer needs beyond the unpacked
// size so that the stream, lying at the buffer's end, unpacks into the buffer from its
// start without an output byte overwriting a packed byte still to be read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace sfx::pack {

class InPlaceMargin {
public:
    // Only a match lets the output run ahead of the packed bytes read: a literal byte
    // costs a packed byte. After each match, the output produced through it and the
    // packed bytes the reader has taken by then.
    void afterMatch(std::uint64_t produced, std::uint64_t taken) {
        std::int64_t lead = static_cast<std::int64_t>(produced) - static_cast<std::int64_t>(taken);
        worstLead_ = std::max(worstLead_, lead);
    }

    // The worst lead, less the room by which the unpacked size exceeds the packed one.
    std::uint64_t margin(std::uint64_t unpackedSize, std::uint64_t packedSize) const {
        if (worstLead_ == NO_MATCH) return 0;
        std::int64_t margin =
            worstLead_ - (static_cast<std::int64_t>(unpackedSize) - static_cast<std::int64_t>(packedSize));
        return margin > 0 ? static_cast<std::uint64_t>(margin) : 0;
    }

private:
    // No lead is ever this low: it stands for no match yet.
    static constexpr std::int64_t NO_MATCH = std::numeric_limits<std::int64_t>::min();
    std::int64_t worstLead_ = NO_MATCH;
};

}  // namespace sfx::pack
