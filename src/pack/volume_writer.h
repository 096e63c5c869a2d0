// Writing one volume from its plan: the stub with the volume's own name, the directory
// right behind it, the members back to back, the trailer. Nothing half written is left:
// the volume is written beside its final name and renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pack/member_pipeline.h"
#include "pack/volume_plan.h"

namespace sfx::pack {

// The largest directory, header included: directorySize is 16 bits.
constexpr std::uint64_t MAX_DIRECTORY_SIZE = 0xFFFF;

// A MemberEncoder (member_pipeline.h) encodes one file's bytes with a method other than
// storing: the whole member, header included, or none when it does not apply. The
// writer stores the file whenever the encoder gives none or nothing smaller than the
// stored member.

// directorySize for the plan: header, groups, names, records and terminators.
std::uint64_t directorySizeOf(const VolumePlan& plan);

// The directory bytes, `memberOffsets` holding each record's memberOffset in record
// order, group by group. The directoryCrc covers everything behind the header.
std::vector<std::uint8_t> buildDirectory(const VolumePlan& plan, std::span<const std::uint32_t> memberOffsets);

// Writes the volume to `output`, executable (0755 less the umask). `stub` is the host
// stub as built; the plan's selfName goes into its copy. Files are read and encoded on
// `threads` threads; the volume does not depend on their number. Files with the same
// bytes share one member: their records hold the same memberOffset.
// `spare`, if given, is what the encoder's parses borrow threads from (optimal_parse.h);
// it starts with none, and the threads that pack files give theirs while idle.
BuildStatus writeVolume(std::span<const std::uint8_t> stub, const VolumePlan& plan,
                        const std::filesystem::path& output, const MemberEncoder& encoder = {},
                        unsigned threads = 1, SpareThreads* spare = nullptr);

}  // namespace sfx::pack
