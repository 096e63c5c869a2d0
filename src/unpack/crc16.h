// Crc16: CRC-16/ARC, the reflected polynomial 0xA001, start value 0, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::unpack {

// The running CRC over `length` more bytes. Long blocks fold with carry-less
// multiplication where the processor has it, 256 bytes a step with VPCLMULQDQ and
// AVX-512, else 128 with PCLMULQDQ; else slicing tables. The values are those of the
// byte-wise table.
std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length);

// The same CRC over `length` bytes that are copied from `from` to `to` in the same
// pass, each block stored as it is loaded for the CRC; the two ranges must not overlap.
std::uint16_t copyWithCrc16(std::uint16_t crc, const std::uint8_t* from, std::uint8_t* to, std::size_t length);

// One table look-up per byte: the reference form.
std::uint16_t updateCrc16Bytewise(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length);

// The portable slicing form, whatever the processor.
std::uint16_t updateCrc16Sliced(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace sfx::unpack
