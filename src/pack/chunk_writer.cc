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

// What the reader needs of a chunk's sequences: how many there are, their symbol counts
// for the tables, the literal bytes among them, and whether any run or match is too
// long to code.
struct ChunkCounts {
    std::array<SymbolCounts, TABLE_COUNT> symbols{};
    std::uint64_t literalBytes = 0;
    unsigned overlong = 0;

    // Every sequence has a literal run, empty or not.
    std::uint32_t runs() const {
        std::uint32_t n = 0;
        for (std::uint32_t c : symbols[RUN_TABLE]) n += c;
        return n;
    }

    // MAYBE_LONG: the sequence may be too long to code; a parse with none at all needs no
    // look at it.
    template <bool MAYBE_LONG>
    void add(const Sequence& s) {
        std::uint32_t run = s.literalLength, match = s.matchLength;
        if constexpr (MAYBE_LONG) {
            overlong |= unsigned(run > MAX_LITERAL_RUN) | unsigned(match > MAX_MATCH);
            run = std::min(run, MAX_LITERAL_RUN);
            match = std::min(match, MAX_MATCH);
        }
        literalBytes += s.literalLength;
        ++symbols[RUN_TABLE][valueSymbol(run)];
        if (match == 0) return;
        ++symbols[DISTANCE_TABLE][valueSymbol(unpack::distanceValue(s.distance))];
        ++symbols[LENGTH_TABLE][valueSymbol(unpack::lengthValue(match))];
    }
};

// A place in the parse: the output offset `at`, within sequence `index`, which starts at
// output offset `start`.
struct ParsePlace {
    std::size_t index = 0;
    std::uint64_t start = 0;
    std::uint64_t at = 0;
};

// The parse over output offsets, so that a chunk can be cut out of it anywhere a
// match allows. Chunks are cut in order, each from the place where the one before
// ended, so no offset is ever looked up.
class ParseView {
public:
    // Checks that the parse's matches are within reach and of a length the chunks can
    // cut, and that it covers `size` bytes exactly.
    ParseView(std::span<const Sequence> parse, std::uint64_t size) : parse_(parse) {
        // A match is checked without a branch: distance 0 wraps to the largest value.
        auto badMatch = [](const Sequence& s, std::uint64_t matchBegin) {
            return unsigned(s.matchLength < MIN_MATCH) |
                   unsigned(s.distance - unpack::MIN_DISTANCE >= std::min<std::uint64_t>(matchBegin, MAX_DISTANCE));
        };
        auto isLong = [](const Sequence& s) {
            return unsigned(s.literalLength > MAX_LITERAL_RUN) | unsigned(s.matchLength > MAX_MATCH);
        };
        unsigned bad = parse.empty();
        unsigned anyLong = 0;
        std::uint64_t at = 0;
        for (std::size_t i = 0; i + 1 < parse.size(); ++i) {  // only the last may have no match
            at += parse[i].literalLength;
            bad |= badMatch(parse[i], at);
            anyLong |= isLong(parse[i]);
            at += parse[i].matchLength;
        }
        if (!parse.empty()) {
            const Sequence& last = parse.back();
            at += last.literalLength;
            if (last.matchLength != 0) bad |= badMatch(last, at);
            anyLong |= isLong(last);
            at += last.matchLength;
        }
        total_ = at;
        valid_ = bad == 0 && at == size;
        anyLong_ = anyLong != 0;
    }

    bool valid() const { return valid_; }
    std::uint64_t total() const { return total_; }
    // Whether any sequence is too long for a chunk to code whole: a run or a match that
    // only a cut can shorten. A chunk cut out of a parse without one needs no look.
    bool anyLong() const { return anyLong_; }

    // The chunk from `from` up to `end` (at most total()), its sequences given to `emit`
    // in order: a literal run, then matches each followed by a literal run; the last
    // sequence has no match. A match that `end` would cut with fewer than 2 bytes on a
    // side is cut earlier, or left whole to the next chunk: `end` is lowered to where
    // the chunk then ends. Returns the place where it ends.
    template <class Emit>
    ParsePlace walk(ParsePlace from, std::uint64_t& end, Emit&& emit) const {
        std::uint64_t at = from.at;
        std::uint64_t start = from.start;
        std::size_t i = from.index;
        std::uint32_t literals = 0;
        while (at < end) {
            if (at == start) {
                // Whole sequences, as most are; the one that reaches `end` is left to
                // the steps below, so that the walk never looks past the parse's last.
                for (;;) {
                    const Sequence& s = parse_[i];
                    std::uint64_t sequenceEnd = start + s.literalLength + s.matchLength;
                    if (sequenceEnd >= end || s.matchLength == 0) break;
                    emit(s);
                    start = sequenceEnd;
                    ++i;
                }
                at = start;
                if (at == end) break;
            }
            const Sequence& s = parse_[i];
            std::uint64_t matchBegin = start + s.literalLength;
            std::uint64_t matchEnd = matchBegin + s.matchLength;
            if (at < matchBegin) {
                std::uint64_t n = std::min(matchBegin, end) - at;
                literals += static_cast<std::uint32_t>(n);
                at += n;
            } else {
                if (end < matchEnd) {
                    // The walk stands where this chunk's piece of the match begins.
                    if (matchEnd - end < MIN_MATCH) end = matchEnd - MIN_MATCH;
                    if (end < at + MIN_MATCH) end = at;
                    if (at == end) break;
                }
                std::uint64_t n = std::min(matchEnd, end) - at;
                emit(Sequence{literals, static_cast<std::uint32_t>(n), s.distance});
                literals = 0;
                at += n;
            }
            if (at >= matchEnd) {
                ++i;
                start = matchEnd;
            }
        }
        emit(Sequence{literals, 0, 0});
        return {i, start, at};
    }

private:
    std::span<const Sequence> parse_;
    std::uint64_t total_ = 0;
    bool valid_ = false;
    bool anyLong_ = false;
};

// What the reader holds of each table: the last transmission, if any in this member.
struct TableState {
    CodeTable table;
    bool valid = false;
};

struct ChunkPlan {
    ChunkCounts counts;
    std::array<CodeTable, TABLE_COUNT> tables;
    std::array<bool, TABLE_COUNT> kept{};
    std::uint64_t endPosition = 0;  // the stream's byte position behind the chunk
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
    if (plan.counts.runs() > MAX_RUN_COUNT || plan.counts.overlong) return;
    std::uint64_t bits = 16;  // runCount
    for (int t = 0; t < TABLE_COUNT; ++t)
        bits += chooseTable(plan.counts.symbols[t], state[t], plan.tables[t], plan.kept[t]);
    StreamCursor cursor = start;
    cursor.addBytes(plan.counts.literalBytes);
    cursor.addBits(static_cast<int>(bits));
    plan.endPosition = cursor.bytePosition;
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
    ParsePlace place;  // where the next chunk starts
    // The counts of the chunk from `place` to `end`, which is lowered where a match
    // cannot be cut.
    auto count = [&](ChunkPlan& into, std::uint64_t& end) {
        into.counts = {};
        if (view.anyLong())
            view.walk(place, end, [&](const Sequence& s) { into.counts.add<true>(s); });
        else
            view.walk(place, end, [&](const Sequence& s) { into.counts.add<false>(s); });
    };

    do {
        if (stream.chunkCount == MAX_CHUNKS) return std::nullopt;
        std::uint64_t room = CHUNK_OUTPUT_END - outputPosition;
        std::uint64_t end = std::min<std::uint64_t>(view.total(), done + room);
        count(plan, end);
        planChunk(plan, writer.cursor(), state);
        if (!plan.fits) {
            // The input limit binds: the longest chunk that fits, by bisection.
            std::uint64_t low = 1, high = end - done, best = done;
            while (low <= high) {
                std::uint64_t mid = low + (high - low) / 2;
                std::uint64_t candidate = done + mid;
                count(trial, candidate);
                if (candidate == done) {
                    low = mid + 1;
                    continue;
                }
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
        writer.writeBits(plan.counts.runs(), 16);
        // The chunk's size is known to the byte: its sequences are written unchecked.
        BitStore out = writer.take(plan.endPosition - writer.cursor().bytePosition + BitStore::SHORT_COPY);
        // A match's codes and the next run's code lie side by side in the bits (literal
        // bytes go to the byte position, not between them), so they go in one write.
        std::uint64_t pendingBits = 0;
        int pendingCount = 0;
        place = view.walk(place, end, [&](const Sequence& s) __attribute__((always_inline)) {
            CodedValue run = codeValue(plan.tables[RUN_TABLE], s.literalLength);
            if (pendingCount + run.count <= BitStore::MAX_BITS) [[likely]] {
                out.writeBits(pendingBits | std::uint64_t(run.bits) << pendingCount, pendingCount + run.count);
            } else {
                out.writeBits(pendingBits, pendingCount);
                out.writeBits(run.bits, run.count);
            }
            // An empty run too: one fixed copy costs less than a branch that runs of 0
            // and more would make hard to foresee.
            if (produced + BitStore::SHORT_COPY <= data.size()) [[likely]]
                out.writeBytesWithSlack(data.data() + produced, s.literalLength);
            else
                out.writeBytes(data.data() + produced, s.literalLength);
            produced += s.literalLength;
            pendingCount = 0;
            if (s.matchLength == 0) return;
            CodedValue distance = codeValue(plan.tables[DISTANCE_TABLE], unpack::distanceValue(s.distance));
            CodedValue length = codeValue(plan.tables[LENGTH_TABLE], unpack::lengthValue(s.matchLength));
            pendingBits = distance.bits | std::uint64_t(length.bits) << distance.count;
            pendingCount = distance.count + length.count;  // at most 2 x (10 + 14) bits
            produced += s.matchLength;
            margin.afterMatch(produced, out.cursor().takenBeforeNextBitAfter(pendingCount));
        });
        // The last sequence has no match: nothing is left pending.
        writer.put(out);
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
