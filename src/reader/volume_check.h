// sfx test's checks of one volume, writing nothing: every member decoded through the
// stub's unpacker with both CRCs compared, the directoryCrc that the stub ignores, and
// the structure: the chain reaches directorySize, no member runs past the file or
// overlaps another, every name is one the stub can create. With the extension block,
// every member's CRC-32C too, stored ones included, and the block's own checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/directory_listing.h"
#include "reader/volume_file.h"

namespace sfx::reader {

struct CheckedFile {
    std::string path;  // groupName + fileName, as stored
    std::string longPath;  // the extension block's, when the volume has a sound one
    std::uint32_t memberOffset = 0;
    std::vector<std::string> problems;  // each a failure
    std::vector<std::string> notes;     // worth knowing, no failure: no CRC to check, a shared member
    bool stored = false;                // a stored member, which the format gives no CRC
    bool ok() const { return problems.empty(); }
};

struct VolumeCheck {
    std::vector<std::string> problems;  // of the volume as a whole
    std::vector<CheckedFile> files;     // in stored order
    bool block = false;                 // a sound extension block, whose CRC-32C every file met or failed
    std::uint64_t failedFiles() const;
    bool ok() const { return problems.empty() && failedFiles() == 0; }
};

// Crc16 of directory bytes 8 to directorySize - 1: what directoryCrc should hold.
std::uint16_t computedDirectoryCrc(const VolumeFile& volume);

// `threads` decode members at once (0: one per core); the result is the same.
VolumeCheck checkVolume(const VolumeFile& volume, const DirectoryListing& listing, unsigned threads);

}  // namespace sfx::reader
