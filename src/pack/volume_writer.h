// Writing one volume from its plan: the stub with the volume's own name, the directory
// right behind it, the members back to back, the trailer. Nothing half written is left:
// the volume is written beside its final name and renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pack/member_pipeline.h"
#include "pack/stub.h"
#include "pack/volume_plan.h"

namespace sfx::pack {

// The largest directory, header included: directorySize is 16 bits.
constexpr std::uint64_t MAX_DIRECTORY_SIZE = 0xFFFF;

// A MemberEncoder (member_pipeline.h) encodes one file's bytes with a method other than
// storing: the whole member, header included, or none when it does not apply. The
// writer stores the file whenever the encoder gives none or nothing smaller than the
// stored member.

// How a member holds its file, and why a stored one is stored.
enum class MemberMethod {
    Packed,
    Stored,            // no encoder: storing was asked for
    StoredNotSmaller,  // packing would not make it smaller
    StoredTooLarge,    // more than one packed member holds (MAX_PACKED_DATA)
    StoredUnpackable,  // the encoder gave no member
    Shared,            // the member of an earlier file with the same bytes, in the same volume
};

// The member that the writer takes for an encoded file: the encoder's when it is
// smaller than the stored member, else the stored one.
struct ChosenMember {
    std::vector<std::uint8_t> bytes;  // the whole member, header included; a streamed file's header alone
    MemberMethod method;
    std::optional<StreamedScan> streamed;  // a streamed file, still to be copied behind its header

    std::uint64_t size() const { return bytes.size() + (streamed ? streamed->stamp.size : 0); }
};
ChosenMember chooseMember(EncodedFile&& file, bool packing);

// What a build tells while it works, for a progress bar and a summary; any may be empty.
struct MemberEvent {
    const PlannedGroup& group;
    const PlannedFile& file;
    std::uint64_t memberSize;  // 0 for a shared member
    MemberMethod method;
    std::size_t volume;  // from 1
};
struct VolumeEvent {
    const std::filesystem::path& path;
    std::uint64_t size;
    std::string_view selfName;  // what its stub's name field holds
};
struct BuildObserver {
    std::function<void(const PlannedGroup&, const PlannedFile&)> fileStarted;
    std::function<void(const MemberEvent&)> memberReady;
    std::function<void(const VolumeEvent&)> volumeWritten;
};

// How the files are packed: the encoder (none stores every file), on `threads`
// threads; the volume does not depend on their number. `spare`, if given, is what the
// encoder's parses borrow threads from (optimal_parse.h); it starts with none, and the
// threads that pack files give theirs while idle.
struct PackingOptions {
    MemberEncoder encoder;
    unsigned threads = 1;
    SpareThreads* spare = nullptr;
};

// directorySize for the plan: header, groups, names, records and terminators.
std::uint64_t directorySizeOf(const VolumePlan& plan);

// The directory bytes, `memberOffsets` holding each record's memberOffset in record
// order, group by group. The directoryCrc covers everything behind the header.
std::vector<std::uint8_t> buildDirectory(const VolumePlan& plan, std::span<const std::uint32_t> memberOffsets);

// The order in which a volume holds its members: group by group in record order, the
// top-level group's members last. Gives group indexes.
std::vector<std::size_t> memberGroupOrder(const VolumePlan& plan);

// Writes the volume to `output`, executable (0755 less the umask), the plan's selfName
// in its stub's field. Files with the same bytes share one member: their records hold
// the same memberOffset.
BuildStatus writeVolume(const Stub& stub, const VolumePlan& plan, const std::filesystem::path& output,
                        const PackingOptions& packing, const BuildObserver& observer = {});
// The same with the host stub as built, its field behind its marker.
BuildStatus writeVolume(std::span<const std::uint8_t> stub, const VolumePlan& plan,
                        const std::filesystem::path& output, const MemberEncoder& encoder = {},
                        unsigned threads = 1);

}  // namespace sfx::pack
