// One member of a volume unpacked through the stub's own unpacker, read from the
// volume by offset and written to a sink: what sfx test checks and sfx extract writes
// is exactly what the stub would, both CRCs compared.
#pragma once

#include <cstdint>
#include <memory>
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

// A volume's bytes read ahead of the member that asked for them, kept from one member
// to the next: members that lie next to each other in the volume, taken in their order,
// then come in one read where each took its own. One for each thread.
class VolumeReads {
public:
    // The `count` bytes at `offset` of `volume` where they lie, if they were read.
    const std::uint8_t* held(const VolumeFile& volume, std::uint64_t offset, std::size_t count) const {
        return &volume == volume_ && offset >= offset_ && offset - offset_ <= size_ && count <= size_ - (offset - offset_)
                   ? buffered_.get() + (offset - offset_)
                   : nullptr;
    }
    // Reads `size` bytes at `offset` of `volume` in place of those held; false when the
    // read fails, and nothing is held then.
    bool read(const VolumeFile& volume, std::uint64_t offset, std::size_t size);

private:
    const VolumeFile* volume_ = nullptr;
    std::uint64_t offset_ = 0;  // of the first byte held
    std::size_t size_ = 0;      // bytes held
    std::unique_ptr<std::uint8_t[]> buffered_;
    std::size_t capacity_ = 0;  // bytes allocated at buffered_
};

// What an unpacking's failure code means, in a few words for a message.
const char* describeUnpackFailure(std::int32_t code);

// unpackMember over the member at `memberOffset`. The code tables are reset first, so
// a member decodes the same whatever was decoded before it: a member that relies on
// tables that an earlier member left is damage here, since the stub would read it
// right only when that member happened to come first. `memberEnd`, where known (a
// member listed whole inside the file), lets its bytes come in fewer reads; `reads`,
// where given, lets them come with those of the members that follow it.
unpack::UnpackStatus unpackFromVolume(const VolumeFile& volume, std::uint32_t memberOffset, MemberSink& sink,
                                      unpack::WorkArea& work, std::uint64_t memberEnd = 0,
                                      VolumeReads* reads = nullptr);

// The same over a member already read whole into memory, its bytes taken where they
// lie: the tables reset alike, and a member that runs past `member` fails as a read.
unpack::UnpackStatus unpackFromMemory(std::span<const std::uint8_t> member, MemberSink& sink,
                                      unpack::WorkArea& work);

}  // namespace sfx::reader
