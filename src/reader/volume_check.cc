#include "reader/volume_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/crc32c.h"
#include "reader/display_name.h"
#include "reader/extension_block.h"
#include "reader/member_unpack.h"
#include "reader/output_name.h"
#include "reader/work_pool.h"
#include "unpack/crc16.h"
#include "volume/volume_layout.h"

namespace sfx::reader {
namespace {

std::string hex16(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// A byte range of the file and the first file whose member it is.
struct Extent {
    std::uint64_t start, end;
    std::size_t file;  // index into the files; SIZE_MAX for the directory and the trailer
};

// Two byte ranges that overlap: `file` (an index into the files) and `other`, a file
// or the directory or the trailer.
struct Overlap {
    std::size_t file;
    Extent other;
};

// Members that share their first byte with another record's are one member (a builder
// may write identical files once); members that overlap otherwise, or overlap the
// directory or the trailer, are told once each member has been decoded: which of the
// two is at fault is the one that fails its own checks.
std::vector<Overlap> checkExtents(const VolumeFile& volume, const DirectoryListing& listing, VolumeCheck& check) {
    std::vector<Overlap> overlaps;
    std::vector<Extent> extents;
    std::map<std::uint32_t, std::size_t> firstAt;
    std::size_t index = 0;
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files) {
            const std::size_t i = index++;
            if (file.member.status != MemberStatus::Ok) continue;
            auto [first, inserted] = firstAt.emplace(file.memberOffset, i);
            if (!inserted) {
                check.files[i].notes.push_back("shares its member with " + escapeName(check.files[first->second].path));
                continue;
            }
            extents.push_back({file.memberOffset, file.member.end(), i});
        }
    const std::uint64_t directoryStart = volume.directoryOffset();
    extents.push_back({directoryStart, directoryStart + volume.directorySize(), SIZE_MAX});
    extents.push_back({volume.size() - volume::TRAILER_SIZE, volume.size(), SIZE_MAX});
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });

    // Each extent against the one before it that reaches furthest.
    const Extent* furthest = nullptr;
    for (const Extent& extent : extents) {
        if (furthest && extent.start < furthest->end && extent.end > extent.start) {
            if (extent.file != SIZE_MAX)
                overlaps.push_back({extent.file, *furthest});
            else if (furthest->file != SIZE_MAX)
                overlaps.push_back({furthest->file, extent});
            else
                check.problems.push_back("the directory overlaps the trailer");
        }
        if (!furthest || extent.end > furthest->end) furthest = &extent;
    }
    return overlaps;
}

// What an overlap says of `file`: a fault of the member that fails its own checks,
// and, where both are whole, a warning only, since the stub and sfx extract write
// every byte of each just the same.
void tellOverlaps(const std::vector<Overlap>& overlaps, const VolumeFile& volume, VolumeCheck& check,
                  const std::vector<bool>& whole) {
    auto nameOf = [&](const Extent& e) {
        if (e.file != SIZE_MAX) return "the member of " + escapeName(check.files[e.file].path);
        return std::string(e.start == volume.directoryOffset() ? "the directory" : "the trailer");
    };
    for (const Overlap& overlap : overlaps) {
        const bool otherWhole = overlap.other.file == SIZE_MAX || whole[overlap.other.file];
        const std::string text = "its member overlaps " + nameOf(overlap.other);
        if (!whole[overlap.file]) {
            check.files[overlap.file].problems.push_back(text);
        } else if (!otherWhole) {
            check.files[overlap.other.file].problems.push_back(
                "its member overlaps the member of " + escapeName(check.files[overlap.file].path) +
                ", which is whole");
        } else {
            check.files[overlap.file].notes.push_back("warning: " + text +
                                                      ", though both are whole and are extracted so");
        }
    }
}

// Keeps the CRC-32C of the bytes and nothing else.
class ChecksumSink : public MemberSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        checksum = common::updateCrc32c(checksum, bytes.data(), bytes.size());
        return true;
    }
    std::uint32_t checksum = 0;
};

}  // namespace

std::uint64_t VolumeCheck::failedFiles() const {
    return std::count_if(files.begin(), files.end(), [](const CheckedFile& file) { return !file.ok(); });
}

std::uint16_t computedDirectoryCrc(const VolumeFile& volume) {
    const std::span<const std::uint8_t> directory = volume.directory();
    return unpack::updateCrc16(0, directory.data() + volume::DIRECTORY_HEADER_SIZE,
                               directory.size() - volume::DIRECTORY_HEADER_SIZE);
}

VolumeCheck checkVolume(const VolumeFile& volume, const DirectoryListing& listing, unsigned threads) {
    VolumeCheck check;
    if (listing.end != volume::WalkEnd::Complete) check.problems.push_back(describeWalkEnd(listing.end));
    const std::uint16_t crc = computedDirectoryCrc(volume);
    if (crc != volume.directoryCrc())
        check.problems.push_back("directoryCrc is " + hex16(volume.directoryCrc()) + ", the directory's CRC is " +
                                 hex16(crc));

    std::vector<const ListedFile*> records;
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files) {
            records.push_back(&file);
            CheckedFile checked;
            checked.path = group.groupName + file.fileName;
            checked.memberOffset = file.memberOffset;
            const OutputName name = outputNameOf(group.groupName, file.fileName);
            if (!name.safe)
                checked.problems.push_back("the stub refuses this name: it could reach outside the destination");
            else if (!name.creatable)
                checked.problems.push_back("the stub cannot create this name: it holds a character DOS refuses");
            else if (name.path != checked.path)
                checked.notes.push_back("the stub writes it as " + escapeName(name.path));
            if (file.member.status != MemberStatus::Ok)
                checked.problems.push_back(describeStatus(file.member.status));
            else if ((checked.stored = file.member.header.method == unpack::METHOD_STORED))
                checked.notes.push_back("stored: the format gives it no CRC to check");
            check.files.push_back(std::move(checked));
        }
    const std::vector<Overlap> overlaps = checkExtents(volume, listing, check);

    const ExtensionBlock block = readExtensionBlock(volume, listing);
    if (block.status == BlockStatus::Damaged || block.status == BlockStatus::Disagrees)
        check.problems.push_back(std::string("the extension block ") +
                                 (block.status == BlockStatus::Damaged ? "is damaged: " : "does not belong to it: ") +
                                 block.problem);
    check.block = block.ok();
    for (std::size_t i = 0; check.block && i < check.files.size(); ++i) {
        CheckedFile& checked = check.files[i];
        checked.longPath = block.records[i].hostPath;
        if (!isSafeHostPath(checked.longPath))
            checked.problems.push_back("sfx extract refuses its long name: it could reach outside the destination");
        // The block's CRC-32C checks what the format leaves unchecked.
        if (checked.stored) {
            checked.stored = false;
            std::erase(checked.notes, std::string("stored: the format gives it no CRC to check"));
        }
    }

    // Each member decoded once, however many records share it.
    std::vector<std::size_t> decoded;
    std::map<std::uint32_t, std::size_t> firstAt;
    std::vector<std::size_t> sameAs(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto [first, inserted] = firstAt.emplace(records[i]->memberOffset, i);
        sameAs[i] = first->second;
        if (inserted && records[i]->member.status == MemberStatus::Ok) decoded.push_back(i);
    }
    std::vector<unpack::UnpackStatus> results(records.size(), unpack::UnpackStatus::success(0));
    std::vector<std::uint32_t> checksums(records.size(), 0);
    runOnThreads(decoded.size(), threadsFor(threads, decoded.size()), [&](std::size_t k, Worker& worker) {
        ChecksumSink sink;
        results[decoded[k]] = unpackFromVolume(volume, records[decoded[k]]->memberOffset, sink, worker.work);
        checksums[decoded[k]] = sink.checksum;
    });
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i]->member.status != MemberStatus::Ok) continue;
        const unpack::UnpackStatus& result = results[sameAs[i]];
        if (!result.ok)
            check.files[i].problems.push_back(describeUnpackFailure(result.value));
        else if (check.block && checksums[sameAs[i]] != block.records[i].checksum)
            check.files[i].problems.push_back("its unpacked bytes fail the CRC-32C of the extension block");
    }
    // Whole: the member decodes to what its own checks say, as extract requires.
    std::vector<bool> whole(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) whole[i] = check.files[i].problems.empty();
    tellOverlaps(overlaps, volume, check, whole);
    return check;
}

}  // namespace sfx::reader
