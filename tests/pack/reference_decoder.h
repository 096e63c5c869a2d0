// A plain decoder of the packed stream for the tests, written from the stream order
// alone: bits lowest first out of words taken when their first bit is needed, literal
// bytes where the byte position stands. It decodes in one buffer, the packed bytes
// placed at `packedAt`, and fails on any limit a valid member keeps, and on an output
// byte that would overwrite a packed byte not yet taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx::testing {

struct ReferenceResult {
    std::string error;  // empty on success
    std::vector<std::uint32_t> chunkOutputs;
    std::vector<std::uint32_t> chunkInputs;  // bytes from the reader's position, early loads included
    std::vector<std::uint32_t> runCounts;
    unsigned longestCode = 0;  // over all table transmissions
    unsigned longestMatch = 0;  // bytes copied by one match
};

class ReferenceDecoder {
public:
    ReferenceDecoder(std::vector<std::uint8_t>& buffer, std::size_t packedAt, std::size_t packedSize,
                     std::size_t unpackedSize)
        : buffer_(buffer), packedAt_(packedAt), packedSize_(packedSize), unpackedSize_(unpackedSize) {}

    ReferenceResult decode(unsigned chunkCount) {
        ReferenceResult result;
        result.error = run(chunkCount, result);
        result.longestCode = longestCode_;
        result.longestMatch = longestMatch_;
        return result;
    }

private:
    struct Code {
        unsigned length, code, symbol;  // code most significant bit first, as assigned
    };
    using Table = std::vector<Code>;

    std::uint8_t packedByte(std::size_t i) const { return i < packedSize_ ? buffer_[packedAt_ + i] : 0; }

    unsigned bit() {
        if (bitsLeft_ == 0) takeWord();
        // The reader loads the next word as soon as a word's first bit is read.
        if (bitsLeft_ == 16) loadedEnd_ = std::max(loadedEnd_, wordAt_ + 4);
        unsigned b = word_ & 1;
        word_ >>= 1;
        --bitsLeft_;
        return b;
    }
    void takeWord() {
        word_ = packedByte(pos_) | unsigned(packedByte(pos_ + 1)) << 8;
        wordAt_ = pos_;
        pos_ += 2;
        bitsLeft_ = 16;
    }
    unsigned bits(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }

    bool readTable(Table& table, bool first, std::string& error) {
        unsigned count = bits(5);
        if (count == 0) {
            if (first) error = "a member's first chunk keeps a table";
            return error.empty();
        }
        if (count > 16) {
            error = "more than 16 symbols";
            return false;
        }
        unsigned lengths[16] = {};
        for (unsigned s = 0; s < count; ++s) {
            lengths[s] = bits(4);
            longestCode_ = std::max(longestCode_, lengths[s]);
        }
        table.clear();
        unsigned next = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            for (unsigned s = 0; s < count; ++s)
                if (lengths[s] == length) table.push_back({length, next++, s});
            next <<= 1;
        }
        if (table.empty()) error = "a table without codes";
        return error.empty();
    }

    bool value(const Table& table, unsigned& out) {
        unsigned code = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            code = code << 1 | bit();
            for (const Code& c : table) {
                if (c.length != length || c.code != code) continue;
                out = c.symbol < 2 ? c.symbol : (1u << (c.symbol - 1)) | bits(int(c.symbol) - 1);
                return true;
            }
        }
        return false;
    }

    std::string run(unsigned chunkCount, ReferenceResult& result) {
        if (bits(2) != 0) return "the two leading bits are not 0";
        Table tables[3];
        std::size_t produced = 0;
        std::uint32_t outputPosition = 0;  // the reader's output window
        for (unsigned chunk = 0; chunk < chunkCount; ++chunk) {
            std::size_t startPosition = loadedEnd_ - 2;
            std::size_t startProduced = produced;
            std::string error;
            for (Table& t : tables)
                if (!readTable(t, chunk == 0, error)) return error;
            unsigned runCount = bits(16);
            if (runCount == 0) return "runCount 0";
            result.runCounts.push_back(runCount);
            for (unsigned run = 0;; ++run) {
                unsigned literals;
                if (!value(tables[0], literals)) return "no run code";
                for (unsigned k = 0; k < literals; ++k) {
                    std::size_t from = packedAt_ + pos_++;
                    if (produced > from) return "a literal overwrites a packed byte";
                    if (produced >= unpackedSize_) return "output beyond the unpacked size";
                    buffer_[produced++] = buffer_[from];
                }
                if (literals != 0) loadedEnd_ = std::max(loadedEnd_, pos_ + 2);
                if (run + 1 == runCount) break;
                unsigned distance, length;
                if (!value(tables[1], distance) || !value(tables[2], length)) return "no match code";
                if (distance + 1 > produced) return "a match before the first byte";
                longestMatch_ = std::max(longestMatch_, length + 2);
                // The word that holds the next bit is taken before the match is copied.
                if (bitsLeft_ == 0) takeWord();
                for (unsigned k = 0; k < length + 2; ++k) {
                    if (produced >= unpackedSize_) return "output beyond the unpacked size";
                    if (produced >= packedAt_ + pos_) return "a match overwrites a packed byte";
                    buffer_[produced] = buffer_[produced - distance - 1];
                    ++produced;
                }
            }
            std::uint32_t chunkOutput = static_cast<std::uint32_t>(produced - startProduced);
            std::uint32_t chunkInput = static_cast<std::uint32_t>(loadedEnd_ - startPosition);
            result.chunkOutputs.push_back(chunkOutput);
            result.chunkInputs.push_back(chunkInput);
            if (outputPosition + chunkOutput >= 0x10000) return "a chunk's output reaches the window's end";
            if (chunkInput > 0x8000) return "a chunk's input exceeds 0x8000 bytes";
            outputPosition += chunkOutput;
            if (outputPosition >= 0xC000) outputPosition = 0x8000;
        }
        if (produced != unpackedSize_) return "fewer bytes than the unpacked size";
        if (pos_ < packedSize_ || pos_ > packedSize_ + 1) return "the stream does not end with the packed data";
        return {};
    }

    std::vector<std::uint8_t>& buffer_;
    std::size_t packedAt_, packedSize_, unpackedSize_;
    std::size_t pos_ = 0;        // packed bytes taken
    unsigned word_ = 0;
    int bitsLeft_ = 0;
    std::size_t wordAt_ = 0;
    std::size_t loadedEnd_ = 2;  // the reader starts with the first word loaded
    unsigned longestCode_ = 0;
    unsigned longestMatch_ = 0;
};

}  // namespace sfx::testing
