// A small writer of packed streams, the test's own: 16-bit words filled lowest bit
// first, each word placed at the end of the stream when its first bit is written,
// literal bytes placed where the stream stands when they are written. With it the
// tests build exact streams, valid or hostile, without the project's encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "unpack/member_header.h"

namespace sfx::testing {

using StreamBytes = std::vector<std::uint8_t>;

class StreamWriter {
public:
    void bits(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used_ == 16) {
                word_ = bytes.size();
                bytes.push_back(0);
                bytes.push_back(0);
                used_ = 0;
            }
            if (i < 32 && (value >> i & 1)) bytes[word_ + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
            ++used_;
        }
    }
    void literals(const std::uint8_t* data, std::size_t n) { bytes.insert(bytes.end(), data, data + n); }

    // The last word may be stored as its low byte when its high byte holds no bit.
    void cutLastWord() {
        if (used_ <= 8 && word_ + 2 == bytes.size()) bytes.pop_back();
    }

    // Bits still free in the word written last; 0 when it is full.
    int freeBits() const { return 16 - used_; }

    StreamBytes bytes;

private:
    std::size_t word_ = 0;
    int used_ = 16;  // bits used in the word at word_; 16: none open
};

// A code table as the writer sees it: canonical codes from the lengths, each code's
// first bit in bit 0.
struct CodeTable {
    std::vector<int> lengths;            // per symbol, 0: unused
    std::vector<std::uint32_t> codes;    // per symbol

    explicit CodeTable(std::vector<int> symbolLengths) : lengths(std::move(symbolLengths)) {
        codes.assign(lengths.size(), 0);
        std::uint32_t next = 0;
        for (int length = 1; length <= 15; ++length) {
            for (std::size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] != length) continue;
                std::uint32_t msbFirst = next >> (16 - length);
                std::uint32_t reversed = 0;
                for (int i = 0; i < length; ++i) reversed |= (msbFirst >> i & 1) << (length - 1 - i);
                codes[s] = reversed;
                next = (next + (0x8000u >> (length - 1))) & 0xFFFF;
            }
        }
    }
};

inline int symbolOf(std::uint32_t value) {
    int s = 0;
    while ((1u << s) <= value) ++s;
    return s;  // 0 for 0, 1 for 1, bit width otherwise
}

inline void writeTable(StreamWriter& w, const CodeTable& table) {
    w.bits(static_cast<std::uint32_t>(table.lengths.size()), 5);
    for (int length : table.lengths) w.bits(static_cast<std::uint32_t>(length), 4);
}

inline void writeValue(StreamWriter& w, const CodeTable& table, std::uint32_t value) {
    int s = symbolOf(value);
    w.bits(table.codes[s], table.lengths[s]);
    if (s >= 2) w.bits(value - (1u << (s - 1)), s - 1);
}

// Crc16 bit by bit, independent of the project's tables.
inline std::uint16_t crc16Bitwise(const std::uint8_t* data, std::size_t n, std::uint16_t crc = 0) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// A packed member around `stream`, with CRCs over `stream` and `unpacked`.
inline StreamBytes packedMember(const StreamBytes& stream, const StreamBytes& unpacked, int chunkCount) {
    unpack::MemberHeader header;
    header.method = unpack::METHOD_PACKED;
    header.unpackedSize = static_cast<std::uint32_t>(unpacked.size());
    header.packedSize = static_cast<std::uint32_t>(stream.size());
    header.unpackedCrc = crc16Bitwise(unpacked.data(), unpacked.size());
    header.packedCrc = crc16Bitwise(stream.data(), stream.size());
    header.chunkCount = static_cast<std::uint8_t>(chunkCount);
    StreamBytes m(unpack::PACKED_HEADER_SIZE);
    unpack::writeMemberHeader(header, m);
    m.insert(m.end(), stream.begin(), stream.end());
    return m;
}

}  // namespace sfx::testing

namespace sfx::testing {

// Hand-made chunks: a table pointer of nullptr sends a count of 0.
inline void chunkHeader(StreamWriter& w, const CodeTable* run, const CodeTable* distance, const CodeTable* length,
                        std::uint32_t runCount) {
    for (const CodeTable* t : {run, distance, length}) {
        if (t) writeTable(w, *t);
        else w.bits(0, 5);
    }
    w.bits(runCount, 16);
}

inline void literalRun(StreamWriter& w, const CodeTable& run, const StreamBytes& bytes) {
    writeValue(w, run, static_cast<std::uint32_t>(bytes.size()));
    w.literals(bytes.data(), bytes.size());
}

inline void match(StreamWriter& w, const CodeTable& distance, const CodeTable& length, std::uint32_t d,
                  std::uint32_t m) {
    writeValue(w, distance, d);
    writeValue(w, length, m);
}

// Every value from 0 to 32,767 has a code: 16 symbols of 4 bits.
inline CodeTable fullTable() { return CodeTable(std::vector<int>(16, 4)); }

}  // namespace sfx::testing
