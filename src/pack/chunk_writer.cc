#include "pack/chunk_writer.h"

#include <algorithm>
#include <array>

#include "pack/bit_writer.h"
#include "pack/in_place_margin.h"
#include "pack/table_writer.h"
#include "unpack/huffman_table.h"
#include "unpack/windows.h"

namespace sfx::pack {
namespace {

enum { RUN_TABLE, DISTANCE_TABLE, LENGTH_TABLE, TABLE_COUNT };

// What the reader needs of a chunk's sequences: their symbol counts for the tables,
// the literal bytes among them, and whether any run or match is too long to code.
struct ChunkCounts {
    std::array<SymbolCounts, TABLE_COUNT> symbols{};
    std::uint64_t literalBytes = 0;
    bool overlong = false;

    void add(const Sequence& s) {
        overlong = overlong || s.literalLength > MAX_LITERAL_RUN || s.matchLength > MAX_MATCH;
        literalBytes += s.literalLength;
        ++symbols[RUN_TABLE][valueSymbol(std::min(s.literalLength, MAX_LITERAL_RUN))];
        if (s.matchLength == 0) return;
        ++symbols[DISTANCE_TABLE][valueSymbol(unpack::distanceValue(s.distance))];
        ++symbols[LENGTH_TABLE][valueSymbol(unpack::lengthValue(std::min(s.matchLength, MAX_MATCH)))];
    }
};

// The parse over output offsets, so that a chunk can be cut out of it anywhere a
// match allows.
class ParseView {
public:
    // Checks, in the same pass, that the parse's matches are within reach and of a
    // length the chunks can cut, and that it covers `size` bytes exactly.
    ParseView(std::span<const Sequence> parse, std::uint64_t size) : parse_(parse) {
        std::uint64_t at = 0;
        starts_.resize(parse.size());
        bool valid = !parse.empty();
        for (std::size_t i = 0; i < parse.size(); ++i) {
            const Sequence& s = parse[i];
            starts_[i] = at;
            at += s.literalLength;
            if (s.matchLength == 0) {
                valid = valid && i + 1 == parse.size();
            } else {
                valid = valid && s.matchLength >= MIN_MATCH && s.distance != 0 && s.distance <= MAX_DISTANCE &&
                        s.distance <= at;
            }
            at += s.matchLength;
        }
        total_ = at;
        valid_ = valid && at == size;
    }

    bool valid() const { return valid_; }
    std::uint64_t total() const { return total_; }

    // The largest end at or below `end` for a chunk that starts at `begin`: a match cut
    // by it leaves at least 2 bytes on each side.
    std::uint64_t validEnd(std::uint64_t begin, std::uint64_t end) const {
        if (end >= total_) return total_;
        std::size_t i = containing(end);
        std::uint64_t matchBegin = starts_[i] + parse_[i].literalLength;
        std::uint64_t matchEnd = matchBegin + parse_[i].matchLength;
        if (end <= matchBegin) return end;
        std::uint64_t pieceBegin = std::max(matchBegin, begin);
        if (matchEnd - end < MIN_MATCH) end = matchEnd - MIN_MATCH;
        if (end < pieceBegin + MIN_MATCH) end = pieceBegin;
        return end;
    }

    // The chunk's sequences for the output bytes [begin, end): a literal run, then
    // matches each followed by a literal run; the last sequence has no match. Counted
    // into `counts` as they are cut.
    void cut(std::uint64_t begin, std::uint64_t end, std::vector<Sequence>& out, ChunkCounts& counts) const {
        out.clear();
        counts = {};
        std::uint64_t at = begin;
        std::uint32_t literals = 0;
        std::size_t i = begin < total_ ? containing(begin) : parse_.size();
        while (at < end) {
            std::uint64_t matchBegin = starts_[i] + parse_[i].literalLength;
            std::uint64_t matchEnd = matchBegin + parse_[i].matchLength;
            if (at < matchBegin) {
                std::uint64_t n = std::min(matchBegin, end) - at;
                literals += static_cast<std::uint32_t>(n);
                at += n;
            } else {
                std::uint64_t n = std::min(matchEnd, end) - at;
                out.push_back({literals, static_cast<std::uint32_t>(n), parse_[i].distance});
                counts.add(out.back());
                literals = 0;
                at += n;
            }
            if (at >= matchEnd) ++i;
        }
        out.push_back({literals, 0, 0});
        counts.add(out.back());
    }

private:
    std::size_t containing(std::uint64_t at) const {
        return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
    }

    std::span<const Sequence> parse_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t total_ = 0;
    bool valid_ = false;
};

// What the reader holds of each table: the last transmission, if any in this member.
struct TableState {
    CodeTable table;
    bool valid = false;
};

struct ChunkPlan {
    std::vector<Sequence> sequences;
    ChunkCounts counts;
    std::array<CodeTable, TABLE_COUNT> tables;
    std::array<bool, TABLE_COUNT> kept{};
    bool fits = false;
};

// A fresh table from the counts, or the reader's current one (a count of 0) when that
// costs fewer bits. A table that no value uses is kept, or in a member's first chunk
// sent as the smallest one, since the reader must not rely on an earlier member.
std::uint64_t chooseTable(const SymbolCounts& counts, const TableState& current, CodeTable& table, bool& kept) {
    bool used = std::any_of(counts.begin(), counts.end(), [](std::uint32_t c) { return c != 0; });
    if (!used) {
        kept = current.valid;
        if (kept) {
            table = current.table;
            return 5;
        }
        CodeLengths lengths{};
        lengths[0] = 1;
        table = makeCodeTable(lengths);
        return table.transmissionBits();
    }
    table = makeCodeTable(buildCodeLengths(counts, unpack::FAST_CODE_LENGTH));
    std::uint64_t freshBits = table.transmissionBits() + table.codedBits(counts);
    kept = false;
    if (current.valid && current.table.covers(counts)) {
        std::uint64_t keptBits = 5 + current.table.codedBits(counts);
        if (keptBits <= freshBits) {
            table = current.table;
            kept = true;
            return keptBits;
        }
    }
    return freshBits;
}

// Tables for the chunk's sequences, and whether the chunk's input stays within
// CHUNK_INPUT_LIMIT from `start`: its bytes up to the word the reader loads last.
// Literal bytes never touch the open word, and a word is opened only once the one
// before is full, so the chunk's end follows from its bit and byte totals alone.
void planChunk(ChunkPlan& plan, const StreamCursor& start, const std::array<TableState, TABLE_COUNT>& state) {
    plan.fits = false;
    if (plan.sequences.size() > MAX_RUN_COUNT || plan.counts.overlong) return;
    std::uint64_t bits = 16;  // runCount
    for (int t = 0; t < TABLE_COUNT; ++t)
        bits += chooseTable(plan.counts.symbols[t], state[t], plan.tables[t], plan.kept[t]);
    StreamCursor cursor = start;
    cursor.addBytes(plan.counts.literalBytes);
    cursor.addBits(static_cast<int>(bits));
    // The reader has loaded the word at its position, 2 bytes past the cursor.
    plan.fits = cursor.bytePosition + 2 - start.bytePosition <= CHUNK_INPUT_LIMIT;
}

}  // namespace

std::optional<PackedStream> writePackedStream(std::span<const std::uint8_t> data,
                                              std::span<const Sequence> parse) {
    ParseView view(parse, data.size());
    if (!view.valid()) return std::nullopt;

    BitWriter writer;
    writer.reserve(data.size() + data.size() / 8 + 64);
    writer.writeBits(0, 2);  // two bits that the reader drops
    std::array<TableState, TABLE_COUNT> state{};
    PackedStream stream;
    std::uint32_t outputPosition = 0;
    std::uint64_t done = 0;
    std::uint64_t produced = 0;
    InPlaceMargin margin;
    ChunkPlan plan, trial;

    do {
        if (stream.chunkCount == MAX_CHUNKS) return std::nullopt;
        std::uint64_t room = CHUNK_OUTPUT_END - outputPosition;
        std::uint64_t end = view.validEnd(done, std::min<std::uint64_t>(view.total(), done + room));
        view.cut(done, end, plan.sequences, plan.counts);
        planChunk(plan, writer.cursor(), state);
        if (!plan.fits) {
            // The input limit binds: the longest chunk that fits, by bisection.
            std::uint64_t low = 1, high = end - done, best = done;
            while (low <= high) {
                std::uint64_t mid = low + (high - low) / 2;
                std::uint64_t candidate = view.validEnd(done, done + mid);
                if (candidate == done) {
                    low = mid + 1;
                    continue;
                }
                view.cut(done, candidate, trial.sequences, trial.counts);
                planChunk(trial, writer.cursor(), state);
                if (trial.fits) {
                    std::swap(plan, trial);
                    best = candidate;
                    low = mid + 1;
                } else {
                    high = mid - 1;
                }
            }
            if (best == done) return std::nullopt;
            end = best;
        }

        for (int t = 0; t < TABLE_COUNT; ++t) {
            if (plan.kept[t]) {
                writeKeptTable(writer);
            } else {
                writeTable(writer, plan.tables[t]);
                state[t] = {plan.tables[t], true};
            }
        }
        writer.writeBits(static_cast<std::uint32_t>(plan.sequences.size()), 16);
        for (const Sequence& s : plan.sequences) {
            writeValue(writer, plan.tables[RUN_TABLE], s.literalLength);
            if (s.literalLength != 0) {
                if (produced + BitWriter::SHORT_COPY <= data.size())
                    writer.writeBytesWithSlack(data.data() + produced, s.literalLength);
                else
                    writer.writeBytes(data.subspan(produced, s.literalLength));
            }
            produced += s.literalLength;
            if (s.matchLength == 0) continue;
            writeValues(writer, plan.tables[DISTANCE_TABLE], unpack::distanceValue(s.distance),
                        plan.tables[LENGTH_TABLE], unpack::lengthValue(s.matchLength));
            produced += s.matchLength;
            margin.afterMatch(produced, writer.cursor().takenBeforeNextBit());
        }
        ++stream.chunkCount;
        outputPosition += static_cast<std::uint32_t>(end - done);
        // A chunk starts where the one before left the reader's output position,
        // which a flush between chunks sets back to the history it keeps.
        if (outputPosition >= unpack::OUTPUT_FLUSH_MARK) outputPosition = unpack::OUTPUT_KEEP;
        done = end;
    } while (done < view.total());

    stream.bytes = std::move(writer).finish();
    stream.inPlaceMargin = margin.margin(data.size(), stream.bytes.size());
    return stream;
}

}  // namespace sfx::pack
