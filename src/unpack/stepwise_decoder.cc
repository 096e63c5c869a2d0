/*
 * Decodes a packed member chunk by chunk: three code tables, a run count, then literal runs
 * alternating with matches. The bit reader and the literal copies share one input offset, and
 * matches copy from the output window that the runs fill. Refilling and flushing between chunks
 * rebase these offsets, so an older one must not be kept across them.
 */
#include "unpack/stepwise_decoder.h"

#include <initializer_list>

#include "unpack/stepwise_bit_reader.h"
#include "unpack/huffman_table.h"

namespace sfx::unpack {
namespace {

class StepwiseDecoder {
public:
    StepwiseDecoder(WorkArea& work, PackedIo& io) : work_(work), io_(io), in_(work.inputWindow) {}

    PackedResult run(std::uint8_t chunkCount) {
        if (!startInput(work_, io_, input_)) return IO_FAILED;
        // A count of 0 would stand for 256 chunks; no encoder writes it.
        if (chunkCount == 0) return {0, true};
        startBits(reader_, in_);
        limit_ = chunkInputLimit(0);
        // Two bits are dropped here; reading them also loads the second word, so the first chunk
        // starts at position 2 with 14 valid bits in `high`.
        readBits(reader_, in_, 2);
        for (unsigned chunksLeft = chunkCount; chunksLeft != 0; --chunksLeft) {
            // What was decoded before the damage still counts in the position returned.
            if (!chunk()) return {outputPosition_, true};
            input_.position = reader_.position;
            if (refillDue(io_, reader_.position)) {
                if (!refillInput(work_, io_, input_)) return IO_FAILED;
                // Only the offset changes; the bits already loaded into the reader stay valid.
                reader_.position = input_.position;
            }
            if (outputPosition_ >= OUTPUT_FLUSH_MARK && !flushOutput(work_, io_, outputPosition_))
                return IO_FAILED;
        }
        return {outputPosition_, false};
    }

private:
    // The word the reader loaded last lies inside the chunk's reach.
    bool inReach() const { return reader_.position + 2 <= limit_; }

    bool value(const HuffmanTable& table, std::uint32_t& result) {
        std::uint16_t v;
        if (!decodeValue(reader_, in_, table, v) || !inReach()) return false;
        result = v;
        return true;
    }

    bool chunk() {
        limit_ = chunkInputLimit(reader_.position);
        for (HuffmanTable* table : {&work_.runTable, &work_.distanceTable, &work_.lengthTable})
            if (!readHuffmanTable(reader_, in_, *table) || !inReach()) return false;
        std::uint32_t runCount = readBits(reader_, in_, 16);
        if (runCount == 0 || !inReach()) return false;
        std::uint8_t* out = work_.outputWindow;
        for (;;) {
            std::uint32_t run;
            if (!value(work_.runTable, run)) return false;
            if (run > 0) {
                // The realignment loads the word behind the literal bytes.
                if (reader_.position + run + 2 > limit_ || outputPosition_ + run > OUTPUT_LIMIT)
                    return false;
                for (std::uint32_t i = 0; i < run; ++i) out[outputPosition_ + i] = in_[reader_.position + i];
                // The offset must pass the literals before the realignment: with `count` 5,
                // realignBits keeps 5 bits of `low` and takes the other 11 from the word now at
                // the offset.
                reader_.position += run;
                outputPosition_ += run;
                realignBits(reader_, in_);
            }
            // Matches lie only between runs: a count of 3 gives run, match, run, match, run.
            if (--runCount == 0) return true;
            std::uint32_t d, m;
            if (!value(work_.distanceTable, d) || !value(work_.lengthTable, m)) return false;
            std::uint32_t distance = matchDistance(d), length = matchLength(m);
            // After a flush the window keeps OUTPUT_KEEP bytes, the largest distance,
            // so this is exactly "no match before the member's first byte".
            if (distance > outputPosition_ || outputPosition_ + length > OUTPUT_LIMIT) return false;
            // A match may overlap its own output, so bytes go in ascending order: d = 0 and m = 3
            // give distance 1 and length 5, the last byte repeated five times.
            for (std::uint32_t i = 0; i < length; ++i, ++outputPosition_)
                out[outputPosition_] = out[outputPosition_ - distance];
        }
    }

    WorkArea& work_;
    PackedIo& io_;
    const std::uint8_t* in_;
    BitReader reader_;
    InputState input_{};
    std::uint32_t limit_ = 0;
    std::uint32_t outputPosition_ = 0;
};

}  // namespace

PackedResult decodePackedStepwise(WorkArea& work, PackedIo& io, std::uint8_t chunkCount) {
    return StepwiseDecoder(work, io).run(chunkCount);
}

}  // namespace sfx::unpack
