#include "reader/volume_file.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "volume/volume_layout.h"

namespace sfx::reader {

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
        case MemberStatus::BadHeader: return "no member header of a known method at the member's offset";
        case MemberStatus::DataPastEnd: return "the member's data runs past the end of the file";
    }
    return "unknown status";
}

std::span<const std::uint8_t> VolumeFile::directory() const {
    return std::span<const std::uint8_t>(bytes_).subspan(directoryOffset_, directorySize_);
}

volume::DirectoryView VolumeFile::directoryView() const {
    return volume::DirectoryView(directory(), directorySize_, *names_);
}

MemberAt VolumeFile::memberAt(std::uint32_t memberOffset) const {
    MemberAt member;
    const std::span<const std::uint8_t> file = bytes_;
    // 64-bit sums: no offset or size from the volume can wrap them.
    auto fits = [&](std::uint64_t size) { return std::uint64_t{memberOffset} + size <= file.size(); };
    if (!fits(unpack::STORED_HEADER_SIZE)) return member;
    const std::span<const std::uint8_t> header = file.subspan(memberOffset);
    if (!unpack::readMemberHeader(header, member.header)) {
        member.status = MemberStatus::BadHeader;
        return member;
    }
    member.headerSize = unpack::memberHeaderSize(member.header.method);
    if (!fits(member.headerSize)) return member;

    const std::uint32_t dataSize =
        member.header.method == unpack::METHOD_STORED ? member.header.unpackedSize : member.header.packedSize;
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
    opened.volume.directoryCrc_ = volume::headerDirectoryCrc(header);
    opened.volume.bytes_ = std::move(bytes);
    opened.volume.names_ = std::make_unique<volume::NameIndex>();
    opened.volume.names_->build(opened.volume.directory(), directorySize);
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
