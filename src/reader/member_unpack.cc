#include "reader/member_unpack.h"

#include "unpack/unpack_member.h"

namespace sfx::reader {
namespace {

// The member read from the volume by offset, from its header on.
class VolumeSource : public unpack::MemberSource {
public:
    VolumeSource(const VolumeFile& volume, std::uint64_t position) : volume_(volume), position_(position) {}
    bool read(std::span<std::uint8_t> into) override {
        if (!volume_.readAt(position_, into)) return false;
        position_ += into.size();
        return true;
    }

private:
    const VolumeFile& volume_;
    std::uint64_t position_;
};

}  // namespace

const char* describeUnpackFailure(std::int32_t code) {
    switch (code) {
        case unpack::BAD_HEADER: return "bad member header";
        case unpack::PACKED_CRC_MISMATCH: return "the packed bytes fail their CRC";
        case unpack::DATA_CRC_MISMATCH: return "the unpacked bytes fail their CRC";
        case unpack::READ_ERROR: return "the volume cannot be read";
        case unpack::WRITE_ERROR: return "the output cannot be written";
    }
    return "unknown failure";
}

unpack::UnpackStatus unpackFromVolume(const VolumeFile& volume, std::uint32_t memberOffset, MemberSink& sink,
                                      unpack::WorkArea& work) {
    work.runTable = {};
    work.distanceTable = {};
    work.lengthTable = {};
    VolumeSource source(volume, memberOffset);
    return unpack::unpackMember(source, sink, work, false);
}

}  // namespace sfx::reader
