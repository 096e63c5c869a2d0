#include "reader/member_unpack.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "unpack/unpack_member.h"

namespace sfx::reader {
namespace {

// The member read from the volume by offset, from its header on. Where the caller
// knows where the member ends, its bytes come in reads of up to READ_AHEAD, so that a
// small member takes one read where the unpacker asks for three; the unpacker is given
// the same bytes either way.
constexpr std::uint64_t READ_AHEAD = 256 << 10;

class VolumeSource : public unpack::MemberSource {
public:
    VolumeSource(const VolumeFile& volume, std::uint64_t position, std::uint64_t end)
        : volume_(volume), next_(position), end_(end) {}
    bool read(std::span<std::uint8_t> into) override {
        if (const std::uint8_t* from = readInPlace(into.size())) {
            std::memcpy(into.data(), from, into.size());
            return true;
        }
        if (failed_) return false;
        // Past the known end, or with none known: read as asked.
        if (!volume_.readAt(next_, into)) return false;
        next_ += into.size();
        return true;
    }
    // The bytes where they lie in the buffer; null past the known end, with none known,
    // or when the buffer's read failed (read() then says so without a second try).
    const std::uint8_t* readInPlace(std::size_t count) override {
        if (failed_) return nullptr;
        if (count > size_ - used_) {
            size_ = 0;
            used_ = 0;
            if (end_ < next_ + count) return nullptr;
            std::size_t size = std::max<std::uint64_t>(count, std::min(end_ - next_, READ_AHEAD));
            // The read sets every byte, so the buffer is not cleared first.
            if (size > capacity_) {
                buffered_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
                capacity_ = size;
            }
            if (!volume_.readAt(next_, std::span<std::uint8_t>(buffered_.get(), size))) {
                failed_ = true;
                return nullptr;
            }
            size_ = size;
        }
        const std::uint8_t* at = buffered_.get() + used_;
        used_ += count;
        next_ += count;
        return at;
    }

private:
    const VolumeFile& volume_;
    std::uint64_t next_;  // the offset of the next byte asked for
    std::uint64_t end_;   // where the member ends, or 0 when not known
    std::unique_ptr<std::uint8_t[]> buffered_;  // from the offset next_ - used_ on
    std::size_t capacity_ = 0;                  // bytes allocated at buffered_
    std::size_t size_ = 0;                      // bytes of buffered_ read
    std::size_t used_ = 0;
    bool failed_ = false;
};

// A member in memory, given where it lies.
class MemorySource : public unpack::MemberSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> member) : member_(member) {}
    bool read(std::span<std::uint8_t> into) override {
        const std::uint8_t* from = readInPlace(into.size());
        if (from != nullptr) std::memcpy(into.data(), from, into.size());
        return from != nullptr;
    }
    const std::uint8_t* readInPlace(std::size_t count) override {
        if (count > member_.size() - used_) return nullptr;
        used_ += count;
        return member_.data() + used_ - count;
    }

private:
    std::span<const std::uint8_t> member_;
    std::size_t used_ = 0;
};

void resetTables(unpack::WorkArea& work) {
    work.runTable = {};
    work.distanceTable = {};
    work.lengthTable = {};
}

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
                                      unpack::WorkArea& work, std::uint64_t memberEnd) {
    resetTables(work);
    VolumeSource source(volume, memberOffset, memberEnd);
    return unpack::unpackMember(source, sink, work, false);
}

unpack::UnpackStatus unpackFromMemory(std::span<const std::uint8_t> member, MemberSink& sink,
                                      unpack::WorkArea& work) {
    resetTables(work);
    MemorySource source(member);
    return unpack::unpackMember(source, sink, work, false);
}

}  // namespace sfx::reader
