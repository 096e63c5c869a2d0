// Volumes assembled in memory for tests: valid ones laid out as the builder lays them
// out, and raw pieces (directory bodies, groups, records, trailers) for hostile ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "support/fake_host.h"

namespace sfx::testing {

// A member as the volume holds it: the 8-byte stored header and the data behind it.
Bytes storedMember(const Bytes& data);
Bytes storedMember(std::string_view text);

struct FixtureFile {
    std::string name;  // the fileName as stored (upper case by convention)
    Bytes member;      // the member's bytes, header included (e.g. storedMember(...))
};

struct FixtureGroup {
    std::string name;  // the groupName as stored: empty, or components each ending in '\'
    std::vector<FixtureFile> files;
};

struct BuiltVolume {
    Bytes bytes;                   // the whole volume file: stub, directory, members, trailer
    std::uint32_t directoryOffset = 0;
    std::uint16_t directorySize = 0;
    // memberOffset of every record, keyed by groupName + fileName ("SUB\\A.TXT").
    std::map<std::string, std::uint32_t> memberOffsets;
};

// A valid volume as the builder writes it: the directory right behind `stub`, the
// top-level group first (an empty one is added when `groups` has none), the other
// groups in the order given (a nested group belongs right behind its parent), groups
// contiguous, members back to back in record order with the top-level group's
// members last, a correct directoryCrc, the trailer at the end.
BuiltVolume buildVolume(const Bytes& stub, const std::vector<FixtureGroup>& groups);

// Raw pieces for hostile volumes. Every integer is written big-endian.
using common::appendBe16;
using common::appendBe32;
void appendBytes(Bytes& out, const Bytes& bytes);
void appendText(Bytes& out, std::string_view text);  // the characters, no NUL

struct RawRecord {
    std::string name;
    std::uint32_t memberOffset;
};

// A record: name, NUL, memberOffset.
Bytes recordBytes(std::string_view name, std::uint32_t memberOffset);
// A group: nextGroupOffset, name, NUL, the records, the terminating NUL.
Bytes groupBytes(std::uint16_t nextGroupOffset, std::string_view name,
                 const std::vector<RawRecord>& records);
// The 8-byte header: magic "JVQA", directorySize, directoryCrc.
Bytes directoryHeader(std::uint16_t directorySize, std::uint16_t directoryCrc);
// Header and `body`: directorySize is 8 + body length and the CRC is correct unless
// `directorySize` is given (any value, also below 8 or past the body).
Bytes directoryBytes(const Bytes& body);
Bytes directoryBytes(const Bytes& body, std::uint16_t directorySize);
Bytes trailerBytes(std::uint32_t directoryOffset);
std::uint16_t crc16(const Bytes& bytes);

// A volume file written piece by piece, each piece anywhere.
class RawVolume {
public:
    explicit RawVolume(Bytes stub = Bytes(64, 0xCC)) : bytes(std::move(stub)) {}
    // Appends and returns the offset where the piece begins.
    std::uint32_t append(const Bytes& piece);
    // Writes `piece` at `offset`, growing the file with zeros as needed.
    void place(std::uint32_t offset, const Bytes& piece);
    // Appends the 4-byte trailer.
    void appendTrailer(std::uint32_t directoryOffset) { append(trailerBytes(directoryOffset)); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
    Bytes bytes;
};

}  // namespace sfx::testing
