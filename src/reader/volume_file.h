// A volume held whole in memory, as the sfx tool reads it: the trailer and directory
// header checked at load, the directory and the member headers read with every bound
// checked. A damaged or hostile volume gives a status, never a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "unpack/member_header.h"
#include "volume/directory_view.h"

namespace sfx::reader {

enum class VolumeStatus {
    Ok,
    Unreadable,         // the file could not be opened or read whole
    NoTrailer,          // shorter than the 4-byte trailer
    HeaderPastEnd,      // no 8-byte directory header fits where the trailer points
    BadMagic,           // the header does not begin "JVQA"
    DirectoryTooSmall,  // directorySize below the header's 8 bytes
    DirectoryPastEnd,   // the directory runs past the end of the file
};

enum class MemberStatus {
    Ok,
    HeaderPastEnd,  // the member header does not fit between memberOffset and the file's end
    BadHeader,      // no "JVQ" at memberOffset, or a method neither stored nor packed
    DataPastEnd,    // the stored bytes or the packed stream run past the file's end
};

// What a status means, in a few words for an error message.
const char* describeStatus(VolumeStatus status);
const char* describeStatus(MemberStatus status);

struct MemberAt {
    MemberStatus status = MemberStatus::HeaderPastEnd;
    unpack::MemberHeader header;
    std::uint32_t headerSize = 0;        // 8 for a stored member, 18 for a packed one
    std::span<const std::uint8_t> data;  // behind the header: the stored bytes or the packed stream
};

struct OpenedVolume;

class VolumeFile {
public:
    VolumeFile() = default;
    // The member spans point into the bytes, so the file is moved, never copied.
    VolumeFile(VolumeFile&&) = default;
    VolumeFile& operator=(VolumeFile&&) = default;
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::uint32_t directoryOffset() const { return directoryOffset_; }
    std::uint16_t directorySize() const { return directorySize_; }
    // As stored; the stub never compares it.
    std::uint16_t directoryCrc() const { return directoryCrc_; }

    // The directory, header at offset 0, so that its offsets are directory offsets.
    std::span<const std::uint8_t> directory() const;
    volume::DirectoryView directoryView() const;

    // The member whose header begins at `memberOffset`, checked against the file's end.
    // Its data span is valid while this file lives.
    MemberAt memberAt(std::uint32_t memberOffset) const;

private:
    friend OpenedVolume openVolume(std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<volume::NameIndex> names_;  // over directory(), built at open
    std::uint32_t directoryOffset_ = 0;
    std::uint16_t directorySize_ = 0;
    std::uint16_t directoryCrc_ = 0;
};

struct OpenedVolume {
    VolumeStatus status;
    VolumeFile volume;  // empty unless status is Ok
};

// Checks the trailer and the directory header of `bytes`, the whole volume file.
OpenedVolume openVolume(std::vector<std::uint8_t> bytes);

// Reads the file at `path` whole, then opens it as openVolume does.
OpenedVolume loadVolumeFile(const std::filesystem::path& path);

}  // namespace sfx::reader
