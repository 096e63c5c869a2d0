// A volume as the sfx tool reads it: the trailer and directory header checked at open,
// the directory held in memory, and every other byte read by offset when asked for, so
// that listing a large volume reads its directory and member headers alone. A damaged
// or hostile volume gives a status, never a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/volume_source.h"
#include "unpack/member_header.h"
#include "volume/directory_view.h"

namespace sfx::reader {

enum class VolumeStatus {
    Ok,
    Unreadable,         // the file could not be opened or read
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
    Unreadable,     // the host failed the read of the header
};

// What a status means, in a few words for an error message.
const char* describeStatus(VolumeStatus status);
const char* describeStatus(MemberStatus status);
// A member status as one word for scripts: "ok", "header-past-end", ...
const char* memberStatusName(MemberStatus status);

struct MemberAt {
    MemberStatus status = MemberStatus::HeaderPastEnd;
    unpack::MemberHeader header;
    std::uint32_t headerSize = 0;  // 8 for a stored member, 18 for a packed one
    // Behind the header: the stored bytes or the packed stream, inside the file when Ok.
    std::uint64_t dataOffset = 0;
    std::uint32_t dataSize = 0;

    // The member's bytes, header included, run from its offset to end().
    std::uint64_t end() const { return dataOffset + dataSize; }
};

struct OpenedVolume;

class VolumeFile {
public:
    VolumeFile() = default;

    std::uint64_t size() const { return source_ ? source_->size() : 0; }
    std::uint32_t directoryOffset() const { return directoryOffset_; }
    std::uint16_t directorySize() const { return directorySize_; }
    // As stored; the stub never compares it.
    std::uint16_t directoryCrc() const { return directoryCrc_; }

    // The directory, header at offset 0, so that its offsets are directory offsets.
    std::span<const std::uint8_t> directory() const { return directory_; }
    volume::DirectoryView directoryView() const;

    // The member whose header begins at `memberOffset`, checked against the file's end.
    MemberAt memberAt(std::uint32_t memberOffset) const;
    // The member at each offset, as memberAt finds it; headers that lie close together
    // come in one read.
    std::vector<MemberAt> membersAt(std::span<const std::uint32_t> memberOffsets) const;

    // All of `into` from `offset`; false past the end or on a failed read.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    // The bytes of a header that can lie at `memberOffset`: 0 when not even a stored
    // member's header fits before the file's end.
    std::size_t headerBytesAt(std::uint32_t memberOffset) const;
    MemberAt memberFrom(std::uint32_t memberOffset, std::span<const std::uint8_t> header) const;

    friend OpenedVolume openVolume(std::unique_ptr<platform::VolumeSource> source);
    friend OpenedVolume openDirectoryAt(std::shared_ptr<const platform::VolumeSource> source,
                                        std::uint32_t directoryOffset);
    std::shared_ptr<const platform::VolumeSource> source_;
    std::vector<std::uint8_t> directory_;
    std::shared_ptr<const volume::NameIndex> names_;  // over directory_, built at open
    std::uint32_t directoryOffset_ = 0;
    std::uint16_t directorySize_ = 0;
    std::uint16_t directoryCrc_ = 0;
};

struct OpenedVolume {
    VolumeStatus status;
    VolumeFile volume;   // empty unless status is Ok
    std::string reason;  // the host's, for Unreadable
    // For a file whose trailer leads to no directory, but which holds a whole one (its
    // CRC right) in its first MiB: the bytes at least that its members and trailer
    // need beyond its end. A volume cut short, then, not a file of another kind.
    std::uint64_t missing = 0;
};

// Why a volume did not open: the status, and the host's reason where there is one.
std::string describeOpenFailure(const OpenedVolume& opened);

// Checks the trailer and the directory header of the source and reads the directory.
OpenedVolume openVolume(std::unique_ptr<platform::VolumeSource> source);
// The same over `bytes`, the whole volume file in memory.
OpenedVolume openVolume(std::vector<std::uint8_t> bytes);
// The same over the file at `path`, which is read a piece at a time.
OpenedVolume openVolumeFile(const std::filesystem::path& path);

}  // namespace sfx::reader
