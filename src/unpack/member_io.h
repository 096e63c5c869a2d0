// Where unpackMember reads a member and writes what it holds: a source of the member's
// bytes in order and a sink for the file's. The stub joins them to its host's handles,
// sfx to a volume read by offset and to its own files, tests and fuzzers to memory.
#pragma once

#include <cstdint>
#include <span>

namespace sfx::unpack {

class MemberSource {
public:
    virtual ~MemberSource() = default;
    // The next bytes of the member, all of `into`; false when they could not be read:
    // the member ends with READ_ERROR.
    virtual bool read(std::span<std::uint8_t> into) = 0;
};

class MemberSink {
public:
    virtual ~MemberSink() = default;
    // False when the bytes could not be written: the member ends with WRITE_ERROR.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace sfx::unpack
