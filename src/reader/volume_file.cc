/*
 * Opens a volume from its end: the last bytes give the directory's offset, the directory is read
 * into memory, and member headers are then read by offset from the source the volume keeps. Both
 * other ways to open lead into the openVolume that takes a source, which calls openDirectoryAt
 * and, for failures a cut file can cause, bytesMissing. That search goes back through
 * openDirectoryAt and memberAt to measure the loss. memberAt and membersAt share headerBytesAt and
 * memberFrom, so a header read alone or in a run is judged alike.
 */
#include "reader/volume_file.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "reader/directory_listing.h"
#include "reader/volume_check.h"

#include "volume/volume_layout.h"

namespace sfx::reader {

const char* describeStatus(VolumeStatus status) {
    switch (status) {
        case VolumeStatus::Ok: return "a volume";
        case VolumeStatus::Unreadable: return "cannot be read";
        case VolumeStatus::NoTrailer: return "too short to be a volume: no trailer";
        case VolumeStatus::HeaderPastEnd: return "the trailer points past the end of the file";
        case VolumeStatus::BadMagic: return "no directory where the trailer points";
        case VolumeStatus::DirectoryTooSmall: return "the directory is smaller than its header";
        case VolumeStatus::DirectoryPastEnd: return "the directory runs past the end of the file";
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn when a
    // new status has no text.
    return "unknown status";
}

const char* describeStatus(MemberStatus status) {
    switch (status) {
        case MemberStatus::Ok: return "a member";
        case MemberStatus::HeaderPastEnd: return "the member header runs past the end of the file";
        case MemberStatus::BadHeader: return "no member header of a known method at the member's offset";
        case MemberStatus::DataPastEnd: return "the member's data runs past the end of the file";
        case MemberStatus::Unreadable: return "the member header cannot be read";
    }
    return "unknown status";
}

const char* memberStatusName(MemberStatus status) {
    switch (status) {
        case MemberStatus::Ok: return "ok";
        case MemberStatus::HeaderPastEnd: return "header-past-end";
        case MemberStatus::BadHeader: return "bad-header";
        case MemberStatus::DataPastEnd: return "data-past-end";
        case MemberStatus::Unreadable: return "unreadable";
    }
    return "unknown";
}

std::string describeOpenFailure(const OpenedVolume& opened) {
    // Tested before the status, which still holds the trailer's failure: a cut volume may have
    // BadMagic there and would be called no volume at all.
    if (opened.missing != 0)
        return "truncated: at least " + std::to_string(opened.missing) +
               " bytes missing (its stub and directory are whole, what follows is cut short); copy the volume "
               "again whole";
    switch (opened.status) {
        case VolumeStatus::NoTrailer:
        case VolumeStatus::HeaderPastEnd:
        case VolumeStatus::BadMagic:
            return std::string("not a volume: ") + describeStatus(opened.status) +
                   "; give a volume that sfx build or a DOS builder wrote";
        default: break;
    }
    std::string text = describeStatus(opened.status);
    if (!opened.reason.empty()) text += ": " + opened.reason;
    return text;
}

// names_ is null until openDirectoryAt succeeds, so call this only on a volume that opened with
// Ok.
volume::DirectoryView VolumeFile::directoryView() const {
    return volume::DirectoryView(directory_, directorySize_, *names_);
}

bool VolumeFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    return source_ && source_->readAt(offset, into);
}

std::size_t VolumeFile::headerBytesAt(std::uint32_t memberOffset) const {
    // 64-bit sums: no offset or size from the volume can wrap them.
    if (std::uint64_t{memberOffset} + unpack::STORED_HEADER_SIZE > size()) return 0;
    // The test above keeps the subtraction from wrapping. In a file of 108 bytes, offset 100 gives
    // 8, offset 50 gives 18 and offset 101 gives 0.
    return std::min<std::uint64_t>(unpack::PACKED_HEADER_SIZE, size() - memberOffset);
}

MemberAt VolumeFile::memberFrom(std::uint32_t memberOffset, std::span<const std::uint8_t> header) const {
    MemberAt member;
    auto fits = [&](std::uint64_t length) { return std::uint64_t{memberOffset} + length <= size(); };
    if (!unpack::readMemberHeader(header, member.header)) {
        member.status = MemberStatus::BadHeader;
        return member;
    }
    member.headerSize = unpack::memberHeaderSize(member.header.method);
    // The status is still the default HeaderPastEnd here, which is right for a packed header cut
    // off by the file's end.
    if (!fits(member.headerSize)) return member;

    // Set before the status is decided, so that end() also holds for DataPastEnd; bytesMissing
    // relies on that.
    member.dataOffset = std::uint64_t{memberOffset} + member.headerSize;
    member.dataSize =
        member.header.method == unpack::METHOD_STORED ? member.header.unpackedSize : member.header.packedSize;
    // A stored member of 50 bytes at offset 100 has its data at 108 and ends at 158: Ok in a file
    // of 158 bytes, DataPastEnd in one of 157.
    member.status = member.end() <= size() ? MemberStatus::Ok : MemberStatus::DataPastEnd;
    return member;
}

MemberAt VolumeFile::memberAt(std::uint32_t memberOffset) const {
    const std::size_t available = headerBytesAt(memberOffset);
    if (available == 0) return MemberAt{};
    std::uint8_t header[unpack::PACKED_HEADER_SIZE] = {};
    // Reads only the bytes that exist, so a short stored member in the file's last 18 bytes is
    // still found.
    if (!readAt(memberOffset, std::span<std::uint8_t>(header, available))) {
        MemberAt member;
        member.status = MemberStatus::Unreadable;
        return member;
    }
    return memberFrom(memberOffset, std::span<const std::uint8_t>(header, available));
}

// Headers at most HEADER_GAP apart are read together, up to HEADER_RUN bytes at once:
// the bytes read between two headers cost less than a read of their own, and a
// volume of large members is read header by header as before.
constexpr std::uint64_t HEADER_GAP = 8 << 10;
constexpr std::uint64_t HEADER_RUN = 128 << 10;

// Sorts indices rather than offsets, so each result lands at its caller's position. Offsets may
// come in any order and may repeat.
std::vector<MemberAt> VolumeFile::membersAt(std::span<const std::uint32_t> memberOffsets) const {
    std::vector<MemberAt> members(memberOffsets.size());
    std::vector<std::size_t> order(memberOffsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return memberOffsets[a] < memberOffsets[b]; });
    std::unique_ptr<std::uint8_t[]> run;  // HEADER_RUN bytes, made for the first run; a read sets those it holds
    for (std::size_t i = 0, j = 0; i < order.size(); i = j) {
        const std::uint64_t start = memberOffsets[order[i]];
        for (j = i + 1; j < order.size(); ++j) {
            const std::uint64_t at = memberOffsets[order[j]];
            // Sorted order keeps these unsigned differences from wrapping. The gap counts from one
            // header's start to the next: of offsets 0, 5000 and 14000 the first two share a run,
            // and 14000, being 9000 further on, begins another. The second test keeps the run, its
            // last header included, within the buffer.
            if (at - memberOffsets[order[j - 1]] > HEADER_GAP || at + unpack::PACKED_HEADER_SIZE - start > HEADER_RUN)
                break;
        }
        const std::uint64_t end = std::min<std::uint64_t>(size(), memberOffsets[order[j - 1]] + unpack::PACKED_HEADER_SIZE);
        // One header, a run past the file's end, or a run whose read fails: each
        // header on its own, as memberAt finds it.
        bool read = j - i > 1 && end >= start + unpack::STORED_HEADER_SIZE;
        // The end test also keeps end - start from wrapping when the run begins past the file's
        // end.
        if (read) {
            if (!run) run = std::make_unique_for_overwrite<std::uint8_t[]>(HEADER_RUN);
            read = readAt(start, std::span<std::uint8_t>(run.get(), end - start));
        }
        for (std::size_t k = i; k < j; ++k) {
            const std::uint32_t at = memberOffsets[order[k]];
            // At most the bytes from this header to the run's end, so the slice below stays within
            // what was read. With 0 the entry keeps its default, HeaderPastEnd.
            const std::size_t available = headerBytesAt(at);
            if (!read)
                members[order[k]] = memberAt(at);
            else if (available != 0)
                members[order[k]] = memberFrom(at, std::span<const std::uint8_t>(run.get() + (at - start), available));
        }
    }
    return members;
}

// The volume whose directory lies at `directoryOffset` of `source`.
OpenedVolume openDirectoryAt(std::shared_ptr<const platform::VolumeSource> source, std::uint32_t directoryOffset) {
    // Each status is set before the check it names, so a bare return carries the right failure.
    // The volume is filled in only after the last check.
    OpenedVolume opened{VolumeStatus::HeaderPastEnd, {}, {}};
    const std::uint64_t fileSize = source->size();
    std::uint8_t header[volume::DIRECTORY_HEADER_SIZE];
    // The directory may lie anywhere in the file that the trailer says, as the stub
    // finds it; only its bytes must be there.
    if (std::uint64_t{directoryOffset} + volume::DIRECTORY_HEADER_SIZE > fileSize) return opened;
    opened.status = VolumeStatus::Unreadable;
    opened.reason = "a read of the directory failed";
    if (!source->readAt(directoryOffset, header)) return opened;
    opened.reason.clear();
    opened.status = VolumeStatus::BadMagic;
    if (!volume::hasDirectoryMagic(header)) return opened;
    const std::uint16_t directorySize = volume::headerDirectorySize(header);
    opened.status = VolumeStatus::DirectoryTooSmall;
    if (directorySize < volume::DIRECTORY_HEADER_SIZE) return opened;
    opened.status = VolumeStatus::DirectoryPastEnd;
    if (std::uint64_t{directoryOffset} + directorySize > fileSize) return opened;

    // A 16-bit size, so a damaged header can ask for 65535 bytes at most.
    std::vector<std::uint8_t> directory(directorySize);
    opened.status = VolumeStatus::Unreadable;
    opened.reason = "a read of the directory failed";
    if (!source->readAt(directoryOffset, directory)) return opened;

    opened.status = VolumeStatus::Ok;
    opened.reason.clear();
    opened.volume.directoryOffset_ = directoryOffset;
    opened.volume.directorySize_ = directorySize;
    opened.volume.directoryCrc_ = volume::headerDirectoryCrc(header);
    opened.volume.directory_ = std::move(directory);
    opened.volume.source_ = std::move(source);
    // One look at the directory serves every walk of it.
    auto names = std::make_shared<volume::NameIndex>();
    // Built from the volume's own vector, since the local one has been moved from.
    names->build(opened.volume.directory_, directorySize);
    opened.volume.names_ = std::move(names);
    return opened;
}

namespace {

// A volume cut short keeps its stub and directory but loses its trailer: a whole
// directory (its CRC right) in the first MiB tells it, and its records how much is
// missing at least.
std::uint64_t bytesMissing(const std::shared_ptr<const platform::VolumeSource>& source) {
    constexpr std::uint64_t SEARCHED = 1u << 20;
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(source->size(), SEARCHED)));
    if (head.size() < volume::DIRECTORY_HEADER_SIZE || !source->readAt(0, head)) return 0;
    // Tries every byte offset, as the directory need not be aligned; the magic test spares a full
    // open at most of them.
    for (std::size_t at = 0; at + volume::DIRECTORY_HEADER_SIZE <= head.size(); ++at) {
        if (!volume::hasDirectoryMagic(std::span<const std::uint8_t>(head).subspan(at))) continue;
        // Reads from the source, not from head, so a directory that begins within the searched
        // bytes may run beyond them.
        OpenedVolume found = openDirectoryAt(source, std::uint32_t(at));
        // The magic can turn up by chance, so the CRC must agree too. A directory of just its
        // header has no bytes under that CRC and would prove nothing.
        if (found.status != VolumeStatus::Ok || computedDirectoryCrc(found.volume) != found.volume.directoryCrc() ||
            found.volume.directorySize() <= volume::DIRECTORY_HEADER_SIZE)
            continue;
        std::uint64_t end = found.volume.directoryOffset() + found.volume.directorySize();
        for (const ListedGroup& group : listDirectory(found.volume).groups)
            for (const ListedFile& file : group.files) {
                const MemberAt member = found.volume.memberAt(file.memberOffset);
                // Without a usable header, end() says nothing about the member, so only the
                // smallest header is counted and the total stays a lower bound. If the furthest
                // member ends at 1200000 in a file of 1000000 bytes, the 4-byte trailer makes
                // 200004 missing.
                end = std::max(end, member.status == MemberStatus::Ok || member.status == MemberStatus::DataPastEnd
                                        ? member.end()
                                        : std::uint64_t{file.memberOffset} + unpack::STORED_HEADER_SIZE);
            }
        end += volume::TRAILER_SIZE;
        // The first directory that passes decides. 0 means nothing is known to be missing, and the
        // caller's status then stands alone.
        return end > source->size() ? end - source->size() : 0;
    }
    return 0;
}

}  // namespace

OpenedVolume openVolume(std::unique_ptr<platform::VolumeSource> unique) {
    std::shared_ptr<const platform::VolumeSource> source = std::move(unique);
    OpenedVolume opened{VolumeStatus::NoTrailer, {}, {}};
    const std::uint64_t fileSize = source->size();
    if (fileSize >= volume::TRAILER_SIZE) {
        std::uint8_t trailer[volume::TRAILER_SIZE];
        if (!source->readAt(fileSize - volume::TRAILER_SIZE, trailer))
            return {VolumeStatus::Unreadable, {}, "a read of the trailer failed"};
        opened = openDirectoryAt(source, volume::trailerDirectoryOffset(trailer));
    }
    // A cut file ends in arbitrary bytes, which read as a trailer can lead to these failures. The
    // status is kept; only missing is added.
    if (opened.status == VolumeStatus::NoTrailer || opened.status == VolumeStatus::HeaderPastEnd ||
        opened.status == VolumeStatus::BadMagic || opened.status == VolumeStatus::DirectoryPastEnd)
        opened.missing = bytesMissing(source);
    return opened;
}

OpenedVolume openVolume(std::vector<std::uint8_t> bytes) {
    return openVolume(platform::memorySource(std::move(bytes)));
}

OpenedVolume openVolumeFile(const std::filesystem::path& path) {
    std::string reason;
    std::unique_ptr<platform::VolumeSource> source = platform::openFileSource(path, reason);
    if (!source) return {VolumeStatus::Unreadable, {}, reason};
    return openVolume(std::move(source));
}

}  // namespace sfx::reader
