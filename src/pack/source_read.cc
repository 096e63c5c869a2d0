/*
 * Reads planned source files, either whole into memory or, above MAX_PACKED_DATA, one block at a
 * time. A streamed file is opened again for each pass: scanStreamedFile must run first, as the
 * copy and the comparison accept the file only while its stamp and checksum still match that scan.
 * Those passes share readBlocks, and readStatus turns platform results into messages.
 */
#include "pack/source_read.h"

#include <algorithm>
#include <memory>

#include "common/crc32c.h"
#include "pack/content_hash.h"
#include "pack/packed_member.h"

namespace sfx::pack {

namespace {

BuildStatus readStatus(const PlannedFile& file, platform::SourceRead read, const std::string& reason) {
    std::string name = quoted(file.source);
    switch (read) {
    case platform::SourceRead::Read: return BuildStatus::success();
    case platform::SourceRead::OpenFailed: return BuildStatus::failure("cannot open " + name + ": " + reason);
    case platform::SourceRead::ReadFailed: return BuildStatus::failure("cannot read " + name + ": " + reason);
    case platform::SourceRead::Changed: break;
    }
    return BuildStatus::failure(name + " changed while the volume was being built");
}

BuildStatus changed(const PlannedFile& file) { return readStatus(file, platform::SourceRead::Changed, {}); }

// Each block of the file in turn to `take`, and the file's stamp checked after the
// last. `expected`, if given, is the stamp the file must have when opened; `found`, if
// given, gets the one it had.
template <typename Take>
BuildStatus readBlocks(const PlannedFile& file, const platform::SourceStamp* expected, platform::SourceStamp* found,
                       Take&& take) {
    platform::SourceFile source;
    std::string reason;
    if (platform::SourceRead opened = source.open(file.source, file.size, reason);
        opened != platform::SourceRead::Read)
        return readStatus(file, opened, reason);
    // Checked before the first block goes out, so a file whose stamp differs from the scan's gives
    // `take` nothing.
    if (expected && !(source.stamp() == *expected)) return changed(file);
    if (found) *found = source.stamp();
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(STREAM_BLOCK);
    // A file of two and a half blocks makes three calls, the last with half a block; an empty file
    // makes none and goes straight to the final check.
    for (std::uint64_t left = file.size; left > 0;) {
        std::span<std::uint8_t> bytes(block.get(), std::size_t(std::min<std::uint64_t>(left, STREAM_BLOCK)));
        if (platform::SourceRead read = source.read(bytes, reason); read != platform::SourceRead::Read)
            return readStatus(file, read, reason);
        if (BuildStatus taken = take(std::span<const std::uint8_t>(bytes)); !taken.ok) return taken;
        left -= bytes.size();
    }
    // By now `take` has had every byte, so a failure here means that what it made of them must be
    // discarded.
    return readStatus(file, source.finish(), reason);
}

}  // namespace

// A file of exactly MAX_PACKED_DATA bytes is still read whole.
bool isStreamed(std::uint64_t size) { return size > MAX_PACKED_DATA; }

BuildStatus readPlannedFile(const PlannedFile& file, std::vector<std::uint8_t>& data) {
    std::string reason;
    return readStatus(file, platform::readSourceFile(file.source, file.size, data, reason), reason);
}

BuildStatus scanStreamedFile(const PlannedFile& file, StreamedScan& scan) {
    ContentHasher hasher(file.size);
    std::uint32_t checksum = 0;
    platform::SourceStamp stamp;
    BuildStatus read = readBlocks(file, nullptr, &stamp, [&](std::span<const std::uint8_t> bytes) {
        hasher.update(bytes);
        checksum = common::updateCrc32c(checksum, bytes.data(), bytes.size());
        return BuildStatus::success();
    });
    // On failure `scan` keeps its old contents.
    if (read.ok) scan = {hasher.value(), checksum, stamp};
    return read;
}

BuildStatus copyStreamedFile(const PlannedFile& file, const StreamedScan& scan, const BlockSink& sink) {
    std::uint32_t checksum = 0;
    BuildStatus copied = readBlocks(file, &scan.stamp, nullptr, [&](std::span<const std::uint8_t> bytes) {
        checksum = common::updateCrc32c(checksum, bytes.data(), bytes.size());
        return sink(bytes);
    });
    // Catches content that changed under an equal stamp, though only after `sink` has taken it
    // all.
    if (copied.ok && checksum != scan.checksum) return changed(file);
    return copied;
}

// True only if both files could be read and still match their scans; an error counts as a
// difference, with no message.
bool sameStreamedFiles(const PlannedFile& earlier, const StreamedScan& earlierScan, const PlannedFile& later,
                       const StreamedScan& laterScan) {
    if (earlier.size != later.size || earlierScan.checksum != laterScan.checksum) return false;
    platform::SourceFile first;
    std::string reason;
    if (first.open(earlier.source, earlier.size, reason) != platform::SourceRead::Read ||
        !(first.stamp() == earlierScan.stamp))
        return false;
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(STREAM_BLOCK);
    std::uint32_t checksum = 0;
    BuildStatus compared = readBlocks(later, &laterScan.stamp, nullptr, [&](std::span<const std::uint8_t> bytes) {
        checksum = common::updateCrc32c(checksum, bytes.data(), bytes.size());
        // Both files have the same size, so equal spans keep them in step to the end.
        std::span<std::uint8_t> other(block.get(), bytes.size());
        if (first.read(other, reason) != platform::SourceRead::Read ||
            !std::equal(bytes.begin(), bytes.end(), other.begin()))
            return BuildStatus::failure({});
        return BuildStatus::success();
    });
    // One checksum serves both files, their bytes and scanned checksums being equal; readBlocks
    // finishes only `later`, so `first` is finished here.
    return compared.ok && checksum == laterScan.checksum && first.finish() == platform::SourceRead::Read;
}

}  // namespace sfx::pack
