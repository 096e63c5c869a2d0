// A stored member: the 8-byte header, then the file's bytes as they are.
#pragma once

#include <array>
#include <cstdint>

#include "unpack/member_format.h"

namespace sfx::pack {

std::array<std::uint8_t, unpack::STORED_HEADER_SIZE> storedMemberHeader(std::uint32_t unpackedSize);

}  // namespace sfx::pack
