#include "reader/volume_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "unpack/member_format.h"
#include "volume/volume_layout.h"

namespace sfx::reader {
namespace {

// The member header's fields where they lie; `header` holds at least the method's
// header size.
MemberHeader parseMemberHeader(std::span<const std::uint8_t> header) {
    MemberHeader fields;
    fields.method = header[unpack::HEADER_METHOD];
    fields.unpackedSize = volume::readBe32(header, unpack::HEADER_UNPACKED_SIZE);
    if (fields.method != unpack::METHOD_PACKED) return fields;
    fields.packedSize = volume::readBe32(header, unpack::HEADER_PACKED_SIZE);
    fields.unpackedCrc = volume::readBe16(header, unpack::HEADER_UNPACKED_CRC);
    fields.packedCrc = volume::readBe16(header, unpack::HEADER_PACKED_CRC);
    fields.inPlaceMargin = header[unpack::HEADER_IN_PLACE_MARGIN];
    fields.chunkCount = header[unpack::HEADER_CHUNK_COUNT];
    return fields;
}

}  // namespace

const char* describeStatus(VolumeStatus status) {
    switch (status) {
        case VolumeStatus::Ok: return "a volume";
        case VolumeStatus::Unreadable: return "cannot be read";
        case VolumeStatus::NoTrailer: return "too short to be a volume: no trailer";
        case VolumeStatus::HeaderPastEnd: return "the trailer points past the end of the file";
        case VolumeStatus::BadMagic: return "not a volume: no directory where the trailer points";
        case VolumeStatus::DirectoryTooSmall: return "the directory is smaller than its header";
        case VolumeStatus::DirectoryPastEnd: return "the directory runs past the end of the file";
    }
    return "unknown status";
}

const char* describeStatus(MemberStatus status) {
    switch (status) {
        case MemberStatus::Ok: return "a member";
        case MemberStatus::HeaderPastEnd: return "the member header runs past the end of the file";
        case MemberStatus::BadMagic: return "no member header at the member's offset";
        case MemberStatus::UnknownMethod: return "the member's method is neither stored nor packed";
        case MemberStatus::DataPastEnd: return "the member's data runs past the end of the file";
    }
    return "unknown status";
}

std::span<const std::uint8_t> VolumeFile::directory() const {
    return std::span<const std::uint8_t>(bytes_).subspan(directoryOffset_, directorySize_);
}

volume::DirectoryView VolumeFile::directoryView() const { return volume::DirectoryView(directory(), directorySize_); }

MemberAt VolumeFile::memberAt(std::uint32_t memberOffset) const {
    MemberAt member;
    const std::span<const std::uint8_t> file = bytes_;
    // 64-bit sums: no offset or size from the volume can wrap them.
    auto fits = [&](std::uint64_t size) { return std::uint64_t{memberOffset} + size <= file.size(); };
    if (!fits(unpack::STORED_HEADER_SIZE)) return member;
    std::span<const std::uint8_t> header = file.subspan(memberOffset);

    if (!std::equal(std::begin(unpack::MEMBER_MAGIC), std::end(unpack::MEMBER_MAGIC), header.begin())) {
        member.status = MemberStatus::BadMagic;
        return member;
    }
    const std::uint8_t method = header[unpack::HEADER_METHOD];
    if (method != unpack::METHOD_STORED && method != unpack::METHOD_PACKED) {
        member.status = MemberStatus::UnknownMethod;
        return member;
    }
    member.headerSize = method == unpack::METHOD_STORED ? unpack::STORED_HEADER_SIZE : unpack::PACKED_HEADER_SIZE;
    if (!fits(member.headerSize)) return member;

    member.header = parseMemberHeader(header);
    const std::uint32_t dataSize =
        method == unpack::METHOD_STORED ? member.header.unpackedSize : member.header.packedSize;
    if (!fits(std::uint64_t{member.headerSize} + dataSize)) {
        member.status = MemberStatus::DataPastEnd;
        return member;
    }
    member.data = header.subspan(member.headerSize, dataSize);
    member.status = MemberStatus::Ok;
    return member;
}

OpenedVolume openVolume(std::vector<std::uint8_t> bytes) {
    OpenedVolume opened{VolumeStatus::NoTrailer, {}};
    const std::span<const std::uint8_t> file = bytes;
    if (file.size() < volume::TRAILER_SIZE) return opened;
    const std::uint32_t directoryOffset = volume::trailerDirectoryOffset(file.last(volume::TRAILER_SIZE));

    // The directory may lie anywhere in the file that the trailer says, as the stub
    // finds it; only its bytes must be there.
    opened.status = VolumeStatus::HeaderPastEnd;
    if (std::uint64_t{directoryOffset} + volume::DIRECTORY_HEADER_SIZE > file.size()) return opened;
    const std::span<const std::uint8_t> header = file.subspan(directoryOffset, volume::DIRECTORY_HEADER_SIZE);
    opened.status = VolumeStatus::BadMagic;
    if (!volume::hasDirectoryMagic(header)) return opened;
    const std::uint16_t directorySize = volume::headerDirectorySize(header);
    opened.status = VolumeStatus::DirectoryTooSmall;
    if (directorySize < volume::DIRECTORY_HEADER_SIZE) return opened;
    opened.status = VolumeStatus::DirectoryPastEnd;
    if (std::uint64_t{directoryOffset} + directorySize > file.size()) return opened;

    opened.status = VolumeStatus::Ok;
    opened.volume.directoryOffset_ = directoryOffset;
    opened.volume.directorySize_ = directorySize;
    opened.volume.directoryCrc_ = volume::readBe16(header, volume::HEADER_DIRECTORY_CRC);
    opened.volume.bytes_ = std::move(bytes);
    return opened;
}

OpenedVolume loadVolumeFile(const std::filesystem::path& path) {
    // A regular file's size, then one read of it: a directory or a pipe has no size
    // and is no volume.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return {VolumeStatus::Unreadable, {}};
    std::vector<std::uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in || static_cast<std::uintmax_t>(in.gcount()) != size) return {VolumeStatus::Unreadable, {}};
    return openVolume(std::move(bytes));
}

}  // namespace sfx::reader
