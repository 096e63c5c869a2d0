// The extension block: what a modern tree holds and the volume's format cannot (host
// names, modes, mtimes, links, empty directories, a strong checksum of every member,
// the set's identity), in bytes that no record and no directory field points at, so
// that every stub reads the volume exactly as without it. doc/extension-block.md is
// the format note.
//
//   ... members | payload member | footer (48 bytes) | trailer (4 bytes)
//
// The footer ends 4 bytes before the end of the file and says how long the payload
// member before it is, so the block is found with no scan. The payload member is an
// ordinary member (stored or packed) whose unpacked bytes are the tables below. Every
// integer is big-endian, as in the rest of the volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sfx::volume {

constexpr std::uint8_t BLOCK_MAGIC[8] = {'S', 'F', 'X', 'B', 'L', 'O', 'C', 'K'};
constexpr std::uint16_t BLOCK_VERSION = 1;
constexpr std::size_t BLOCK_FOOTER_SIZE = 48;

// Offsets in the footer.
constexpr std::size_t FOOTER_VERSION = 8;              // BE16
constexpr std::size_t FOOTER_SIZE_FIELD = 10;          // BE16, BLOCK_FOOTER_SIZE
constexpr std::size_t FOOTER_PAYLOAD_SIZE = 12;        // BE32, the payload member's bytes, header included
constexpr std::size_t FOOTER_DIRECTORY_OFFSET = 16;    // BE32, as the trailer gives it
constexpr std::size_t FOOTER_DIRECTORY_CRC = 20;       // BE32, CRC-32C of the directory's directorySize bytes
constexpr std::size_t FOOTER_SET_ID = 24;              // 8 bytes
constexpr std::size_t FOOTER_VOLUME_NUMBER = 32;       // BE16, from 1
constexpr std::size_t FOOTER_VOLUME_COUNT = 34;        // BE16
constexpr std::size_t FOOTER_PAYLOAD_CRC = 36;         // BE32, CRC-32C of the payload member as it lies
constexpr std::size_t FOOTER_SET_FILES = 40;           // BE32, the records of all volumes of the set
constexpr std::size_t FOOTER_CRC = 44;                 // BE32, CRC-32C of footer bytes 0 to 43

// The payload: a header of two BE32 counts, the records, then the entries.
constexpr std::size_t PAYLOAD_HEADER_SIZE = 8;
// A record: BE16 path length, the path, then these fixed fields.
constexpr std::size_t RECORD_FIXED_SIZE = 2 + 4 + 8 + 4 + 4 + 4 + 4;
// An entry: a kind byte, BE16 path length, the path, the mode and mtime; a link adds
// BE16 target length and the target.
constexpr std::size_t ENTRY_FIXED_SIZE = 1 + 2 + 4 + 8 + 4;

enum class EntryKind : std::uint8_t { Directory = 1, SymbolicLink = 2 };

// A time as the host keeps it: seconds since 1970 (signed) and nanoseconds.
struct Timestamp {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const Timestamp&) const = default;
};

// What the block says of one record, in the directory's walk order.
struct RecordMetadata {
    std::string hostPath;  // below the tree's root, '/' between components, bytes as found
    std::uint32_t mode = 0;  // permission bits: 07777
    Timestamp mtime;
    std::uint32_t linkGroup = 0;  // records of one nonzero group were hard links of each other
    std::uint32_t unpackedSize = 0;
    std::uint32_t checksum = 0;  // CRC-32C of the unpacked bytes
};

// A directory (the root is the empty path) or a symbolic link.
struct TreeEntry {
    EntryKind kind = EntryKind::Directory;
    std::string hostPath;
    std::uint32_t mode = 0;
    Timestamp mtime;
    std::string target;  // a link's, as read
};

}  // namespace sfx::volume
