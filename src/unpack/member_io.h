// Where unpackMember reads a member and writes what it holds: a source of the member's
// bytes in order and a sink for the file's. The stub joins them to its host's handles,
// sfx to a volume read by offset and to its own files, tests and fuzzers to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::unpack {

class MemberSource {
public:
    virtual ~MemberSource() = default;
    // The next bytes of the member, all of `into`; false when they could not be read:
    // the member ends with READ_ERROR.
    virtual bool read(std::span<std::uint8_t> into) = 0;
    // A source that holds the member's bytes in memory may give the next `count` where
    // they lie; they then count as read, and the unpacker copies them into its window
    // and takes their CRC in one pass. Null when it does not: read() then takes them,
    // and says whether they could be read.
    virtual const std::uint8_t* readInPlace(std::size_t /*count*/) { return nullptr; }
};

class MemberSink {
public:
    virtual ~MemberSink() = default;
    // False when the bytes could not be written: the member ends with WRITE_ERROR.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // A sink that keeps the bytes in memory may give room for the next `count`; the
    // unpacker copies them there and takes their CRC in one pass, and they then count
    // as written. Null when it does not: write() then takes them.
    virtual std::uint8_t* writeInPlace(std::size_t /*count*/) { return nullptr; }
};

}  // namespace sfx::unpack
