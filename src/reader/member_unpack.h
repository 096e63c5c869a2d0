// One member of a volume unpacked through the stub's own unpacker, read from the
// volume by offset and written to a sink: what sfx test checks and sfx extract writes
// is exactly what the stub would, both CRCs compared.
#pragma once

#include <cstdint>
#include <span>

#include "reader/volume_file.h"
#include "unpack/member_format.h"
#include "unpack/member_io.h"
#include "unpack/work_area.h"

namespace sfx::reader {

// Where a member's bytes go: a file of sfx extract, or nowhere for sfx test.
using MemberSink = unpack::MemberSink;

// Takes the bytes and keeps none of them: a test of the member alone.
class DiscardSink : public MemberSink {
public:
    bool write(std::span<const std::uint8_t>) override { return true; }
};

// What an unpacking's failure code means, in a few words for a message.
const char* describeUnpackFailure(std::int32_t code);

// unpackMember over the member at `memberOffset`. The code tables are reset first, so
// a member decodes the same whatever was decoded before it: a member that relies on
// tables that an earlier member left is damage here, since the stub would read it
// right only when that member happened to come first. `memberEnd`, where known (a
// member listed whole inside the file), lets its bytes come in fewer reads.
unpack::UnpackStatus unpackFromVolume(const VolumeFile& volume, std::uint32_t memberOffset, MemberSink& sink,
                                      unpack::WorkArea& work, std::uint64_t memberEnd = 0);

// The same over a member already read whole into memory, its bytes taken where they
// lie: the tables reset alike, and a member that runs past `member` fails as a read.
unpack::UnpackStatus unpackFromMemory(std::span<const std::uint8_t> member, MemberSink& sink,
                                      unpack::WorkArea& work);

}  // namespace sfx::reader
