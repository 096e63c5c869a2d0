// The extension block as sfx reads it (volume/extension_layout.h): the footer found 4
// bytes before the end of the file, with no scan, its own CRC and the directory's
// checked, then the payload member decoded through the stub's unpacker and its tables
// parsed. Everything in it is hostile input: a field that runs past its table, a
// count that disagrees with the directory or a CRC that fails makes the block unusable,
// and the volume is read by its stored names as if there were none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/name_guard.h"
#include "reader/directory_listing.h"
#include "reader/volume_file.h"
#include "volume/extension_layout.h"

namespace sfx::reader {

enum class BlockStatus {
    Absent,     // no footer: a volume of another builder, an older sfx, or --plain
    Ok,
    Damaged,    // a footer, but the block fails a check of its own
    Disagrees,  // a whole block that belongs to another directory
};

struct ExtensionBlock {
    BlockStatus status = BlockStatus::Absent;
    std::string problem;  // what failed, for Damaged and Disagrees

    std::array<std::uint8_t, 8> setId{};
    std::uint16_t volumeNumber = 0;
    std::uint16_t volumeCount = 0;
    std::uint32_t setFiles = 0;
    std::uint64_t size = 0;  // the payload member and the footer

    std::vector<volume::RecordMetadata> records;  // one a record, in walk order
    std::vector<volume::TreeEntry> entries;

    bool ok() const { return status == BlockStatus::Ok; }
};

// The footer alone, checked by its own CRC: the set's identity in one read.
ExtensionBlock readBlockFooter(const VolumeFile& volume);

// The whole block, checked against the volume's directory and its listing.
ExtensionBlock readExtensionBlock(const VolumeFile& volume, const DirectoryListing& listing);

// The set id as 16 hexadecimal digits.
std::string setIdText(const std::array<std::uint8_t, 8>& id);

// Whether a host path from the block may be made below the destination: the name
// guard's, common::isSafeHostPath. The root's own entry is the empty path.
using common::isSafeHostPath;

// Whether a link at `linkPath` whose target is `target` resolves inside the
// destination: relative, never climbing above the root, and no ".." behind another
// link of the tree (`isLink`), from wherever that link leads.
bool linkStaysInside(const std::string& linkPath, const std::string& target,
                     const std::function<bool(const std::string&)>& isLink);

}  // namespace sfx::reader
