#include "unpack/decode_packed.h"

#include <cstring>

#include "unpack/huffman_table.h"

namespace sfx::unpack {
namespace {

// One look-up resolves every code of up to TABLE_BITS bits; longer codes are rare
// with 16 symbols and are searched among the table's long entries.
constexpr int TABLE_BITS = 10;
constexpr std::uint32_t TABLE_SIZE = 1u << TABLE_BITS;

// A slot: bits 0-7 the bits a value takes (code and extra bits), 8-15 the code's
// length, 16-31 the value with its extra bits zero. 0: no short code matches.
std::uint32_t slotFor(const HuffmanEntry& entry) {
    unsigned symbol = entry.symbol;
    unsigned extra = symbol < 2 ? 0 : symbol - 1;
    unsigned base = symbol < 2 ? symbol : 1u << (symbol - 1);
    return base << 16 | unsigned(entry.length) << 8 | (entry.length + extra);
}

struct FastTable {
    std::uint32_t slots[TABLE_SIZE];
    int firstLong;
    int validEntries;
    const HuffmanEntry* entries;
};

// Entries come in assignment order, shortest first, so a slot takes the first short
// entry that matches it, as the entry-by-entry search does, also for colliding codes.
void buildFastTable(FastTable& fast, const HuffmanTable& table) {
    std::memset(fast.slots, 0, sizeof fast.slots);
    int i = 0;
    for (; i < table.validEntries && table.entries[i].length <= TABLE_BITS; ++i) {
        const HuffmanEntry& entry = table.entries[i];
        std::uint32_t slot = slotFor(entry);
        for (std::uint32_t j = entry.code; j < TABLE_SIZE; j += 1u << entry.length)
            if (fast.slots[j] == 0) fast.slots[j] = slot;
    }
    fast.firstLong = i;
    fast.validEntries = table.validEntries;
    fast.entries = table.entries;
}

inline std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;  // little-endian hosts: the word order of the stream
}

inline void copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

class FastDecoder {
public:
    FastDecoder(WorkArea& work, PackedIo& io) : work_(work), io_(io) {}

    PackedResult run(std::uint8_t chunkCount) {
        InputState input = startInput(work_, io_);
        if (chunkCount == 0) return {0, true};
        buildFastTable(run_, work_.runTable);
        buildFastTable(distance_, work_.distanceTable);
        buildFastTable(length_, work_.lengthTable);

        const std::uint8_t* in = work_.inputWindow;
        std::uint8_t* out = work_.outputWindow;
        std::uint64_t bitbuf = 0;
        std::uint32_t bitsleft = 0;
        std::uint32_t pos = 0;  // the next input byte not yet in bitbuf
        std::uint32_t outPos = 0;
        std::uint32_t limit = 0;

// bitbuf holds `bitsleft` stream bits and, above them, bits of the bytes from `pos`
// on, which the next refill ORs in again unchanged. Afterwards 48 to 63 bits are valid.
#define SFX_REFILL()                                               \
    do {                                                           \
        bitbuf |= load64(in + pos) << bitsleft;                    \
        std::uint32_t words = (63 - bitsleft) >> 4;                \
        pos += 2 * words;                                          \
        bitsleft += 16 * words;                                    \
    } while (0)
// The bit reader's `position`: the first whole word in bitbuf is the word that the
// step-by-step reader loaded last (needs 16 valid bits or more).
#define SFX_POSITION() (pos - 2 * (bitsleft >> 4))
#define SFX_CONSUME(n)        \
    do {                      \
        bitbuf >>= (n);       \
        bitsleft -= (n);      \
    } while (0)
// The slot is looked up before the refill, with the bits already there (at least 19),
// so that the refill's load runs beside the look-up instead of before it.
#define SFX_DECODE(fast, result)                                                     \
    do {                                                                             \
        std::uint32_t slot = (fast).slots[bitbuf & (TABLE_SIZE - 1)];                \
        SFX_REFILL();                                                                \
        if (slot == 0 && (slot = longSlot(fast, bitbuf)) == 0) return {outPos, true}; \
        std::uint32_t total = slot & 0xFF;                                           \
        result = (slot >> 16) |                                                      \
                 static_cast<std::uint32_t>(bitbuf & ((std::uint64_t(1) << total) - 1)) >> \
                     (slot >> 8 & 0xFF);                                             \
        SFX_CONSUME(total);                                                          \
    } while (0)

        SFX_REFILL();
        SFX_CONSUME(2);
        for (unsigned chunksLeft = chunkCount; chunksLeft != 0; --chunksLeft) {
            SFX_REFILL();
            limit = chunkInputLimit(SFX_POSITION());
            // The chunk's start is rare: it runs out of line, on a copy of the bit
            // state, so that the loop below keeps its state in registers.
            BitState state{bitbuf, bitsleft, pos};
            std::uint32_t runCount = chunkStart(state, limit);
            bitbuf = state.bitbuf;
            bitsleft = state.bitsleft;
            pos = state.pos;
            if (runCount == 0) return {outPos, true};

            for (;;) {
                std::uint32_t run;
                SFX_DECODE(run_, run);
                std::uint32_t position = SFX_POSITION();
                if (position + run + 2 > limit || outPos + run > OUTPUT_LIMIT) return {outPos, true};
                // The first 16 bytes are copied whatever the run's length: bytes
                // behind a short run are garbage that the next step overwrites.
                {
                    const std::uint8_t* from = in + position;
                    std::uint8_t* to = out + outPos;
                    copy16(to, from);
                    if (run > 16) [[unlikely]] std::memcpy(to + 16, from + 16, run - 16);
                }
                outPos += run;
                // Realign: keep the unread rest of the word before the literal bytes;
                // the stream goes on behind them. For an empty run this reloads the
                // very words it drops, so it needs no test.
                bitsleft &= 15;
                bitbuf &= (std::uint64_t(1) << bitsleft) - 1;
                pos = position + run;
                if (--runCount == 0) break;

                // Behind the realignment fewer than 16 bits are left.
                SFX_REFILL();
                std::uint32_t d, m;
                SFX_DECODE(distance_, d);
                SFX_DECODE(length_, m);
                std::uint32_t distance = d + 1, length = m + 2;
                if (SFX_POSITION() + 2 > limit || distance > outPos || outPos + length > OUTPUT_LIMIT)
                    return {outPos, true};
                std::uint8_t* to = out + outPos;
                const std::uint8_t* from = to - distance;
                outPos += length;
                if (distance >= 16) [[likely]] {
                    copy16(to, from);
                    for (std::uint32_t i = 16; i < length; i += 16) copy16(to + i, from + i);
                } else if (distance >= 8) {
                    for (std::uint32_t i = 0; i < length; i += 8) copy8(to + i, from + i);
                } else if (distance == 1) {
                    std::memset(to, *from, length);
                } else {
                    for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
                }
            }

            SFX_REFILL();
            std::uint32_t position = SFX_POSITION();
            if (refillDue(io_, position)) {
                // Keep only what the step-by-step reader holds: the words behind it
                // lie in the moved and refilled window.
                bitsleft = 16 + (bitsleft & 15);
                bitbuf &= (std::uint64_t(1) << bitsleft) - 1;
                input.position = position;
                refillInput(work_, io_, input);
                pos = 2;
            }
            if (outPos >= OUTPUT_FLUSH_MARK) outPos = flushOutput(work_, io_, outPos);
        }
        return {outPos, false};
#undef SFX_REFILL
#undef SFX_POSITION
#undef SFX_CONSUME
#undef SFX_DECODE
    }

private:
    struct BitState {
        std::uint64_t bitbuf;
        std::uint32_t bitsleft;
        std::uint32_t pos;

        void refill(const std::uint8_t* in) {
            bitbuf |= load64(in + pos) << bitsleft;
            std::uint32_t words = (63 - bitsleft) >> 4;
            pos += 2 * words;
            bitsleft += 16 * words;
        }
        std::uint32_t bits(const std::uint8_t* in, std::uint32_t n) {
            if (bitsleft < n) refill(in);
            std::uint32_t v = static_cast<std::uint32_t>(bitbuf & ((1u << n) - 1));
            bitbuf >>= n;
            bitsleft -= n;
            return v;
        }
        // The step-by-step reader's last word lies inside the chunk's reach.
        bool inReach(const std::uint8_t* in, std::uint32_t limit) {
            refill(in);
            return pos - 2 * (bitsleft >> 4) + 2 <= limit;
        }
    };

    // One table transmission, then the reach test, in the literal form's order.
    bool readTable(BitState& state, std::uint32_t limit, HuffmanTable& table, FastTable& fast) {
        const std::uint8_t* in = work_.inputWindow;
        std::uint32_t n = state.bits(in, 5);
        if (n > MAX_SYMBOLS) return false;
        if (n != 0) {
            std::uint8_t lengths[MAX_SYMBOLS];
            for (std::uint32_t s = 0; s < n; ++s) lengths[s] = static_cast<std::uint8_t>(state.bits(in, 4));
            assignCodes(table, lengths, static_cast<int>(n));
            buildFastTable(fast, table);
        }
        return state.inReach(in, limit);
    }

    // The three tables and runCount; 0 when the chunk is damaged.
    [[gnu::noinline]] std::uint32_t chunkStart(BitState& state, std::uint32_t limit) {
        if (!readTable(state, limit, work_.runTable, run_) ||
            !readTable(state, limit, work_.distanceTable, distance_) ||
            !readTable(state, limit, work_.lengthTable, length_))
            return 0;
        std::uint32_t runCount = state.bits(work_.inputWindow, 16);
        return state.inReach(work_.inputWindow, limit) ? runCount : 0;
    }

    static std::uint32_t longSlot(const FastTable& fast, std::uint64_t bitbuf) {
        for (int i = fast.firstLong; i < fast.validEntries; ++i) {
            const HuffmanEntry& entry = fast.entries[i];
            if ((bitbuf & entry.mask) == entry.code) return slotFor(entry);
        }
        return 0;
    }

    WorkArea& work_;
    PackedIo& io_;
    FastTable run_, distance_, length_;
};

}  // namespace

PackedResult decodePacked(WorkArea& work, PackedIo& io, std::uint8_t chunkCount) {
    return FastDecoder(work, io).run(chunkCount);
}

}  // namespace sfx::unpack
