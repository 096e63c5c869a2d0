// Counts and sizes as every subcommand shows and takes them: a count with its
// thousands parted by commas ("6,088"), a noun that agrees with it ("1 file",
// "2 files"), and a size given with a binary suffix ("512k", "1.5M", "4G").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfx::tool {

// "1,457,664".
std::string counted(std::uint64_t value);
// "1 file", "6,088 files".
std::string counted(std::uint64_t value, const char* one, const char* many);

// The warning that a volume unpacks to more than 1,000 times its own size, as a bomb
// does (records sharing one member); nothing when it does not.
std::string expansionWarning(std::uint64_t unpacked, std::uint64_t volumeSize);
// The expansion past which a volume is taken for a bomb.
constexpr std::uint64_t BOMB_EXPANSION = 1000;

// Bytes, or with k, M, G or T (powers of 1,024, either case) behind a number that may
// have a fraction; nothing for anything else, or a size past 2^64.
std::optional<std::uint64_t> parseSize(std::string_view text);

}  // namespace sfx::tool
