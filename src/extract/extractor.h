// The extraction that sfx extract runs: volumes (a whole set from its first volume),
// the files that the patterns select, each written below the destination without a
// name and given its own once both CRCs match, on several threads with the same
// result as on one. The guards are the stub's: names that could reach outside the
// destination are refused, and no link is followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract/output_tree.h"
#include "reader/set_identity.h"
#include "reader/volume_file.h"

namespace sfx::extract {

struct ExtractRequest {
    std::vector<std::filesystem::path> volumes;  // a first volume of a set brings the rest
    std::filesystem::path destination = ".";
    std::vector<std::string> patterns;  // none: every file
    bool overwrite = false;             // replace existing files instead of keeping them
    bool lowerCase = false;             // write names in lower case
    // The extension block's: the stored names instead of the long ones (and then no
    // modes, mtimes or links), tar's -p, and links whose targets lead outside.
    bool dosNames = false;
    bool samePermissions = false;
    bool allowOutsideLinks = false;
    // Whether the destination did not exist before: only then does it take the
    // tree's root mode and mtime.
    bool newDestination = false;
    unsigned threads = 0;               // 0: one per core
    // The most bytes the files selected may unpack to; past it nothing is written.
    std::optional<std::uint64_t> maxSize;
};

enum class Outcome {
    Written,     // whole, both CRCs matched (a stored member has none), under its name
    Superseded,  // a later record of the same output name is written instead, as the stub would
    Kept,        // something stands at its name and --overwrite was not given
    Refused,     // the stub's name guard refuses its name
    Damaged,     // the member fails a check; nothing stands under its name
    Failed,      // the host failed a read, a write or a directory
    NotWritten,  // never tried: the run stopped before it, or refused the whole selection
};

enum class Stop {
    None,
    PastMaxSize,  // the selection unpacks to more than --max-size
    NoRoom,       // to more than the destination has free
    DiskFull,     // a write found no space left, and no file was begun after it
};

struct FileResult {
    std::string volume;      // the volume it comes from, as found
    std::string storedPath;  // groupName + fileName, as stored
    std::string outputPath;  // below the destination, '/' between components
    std::string longPath;    // the extension block's host path, when the volume has one
    Outcome outcome = Outcome::Failed;
    std::string reason;
    std::uint64_t bytes = 0;  // written
    bool stored = false;      // a stored member: the format gives it no CRC
};

struct ExtractReport {
    std::vector<std::filesystem::path> volumes;  // every volume read, in order
    std::vector<std::string> problems;           // of volumes, the destination, unmatched patterns
    std::vector<FileResult> files;               // volume after volume, in stored order
    // Of the extension block: the symbolic links made, refused and kept as they stood;
    // the files that sets named by their blocks hold and no volume read gave.
    std::size_t linksMade = 0, linksRefused = 0, linksKept = 0;
    std::uint64_t setFilesMissing = 0;
    // What finding the sets' volumes told: volumes ignored, and for each set that was
    // not read whole, how many of its files are not extracted and why.
    std::vector<std::string> warnings;
    std::vector<std::string> setShortfalls;
    // Why the files NotWritten were not, told once for them all: the total that the
    // selection unpacks to beside the limit it passes (--max-size, or the bytes free).
    Stop stop = Stop::None;
    std::uint64_t total = 0, limit = 0;
    bool ok() const;
};

// Watched by a progress bar while the extraction runs.
struct Progress {
    std::atomic<std::size_t> filesTotal{0};
    std::atomic<std::size_t> filesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
};

// The request's volumes, each first volume of a set with the rest, into the file
// system below its destination.
// With `into`, into that tree instead (standard output, for one).
ExtractReport extractVolumes(const ExtractRequest& request, Progress& progress, OutputTree* into = nullptr);

// A volume already opened, and the path it is known by in the report.
struct SourceVolume {
    std::filesystem::path path;
    reader::OpenedVolume opened;
};

// The sets' volumes as extractVolumes found them, for the summary of what a set lacks.
struct FoundSets {
    std::vector<std::string> problems, warnings;
    std::vector<reader::KnownSet> sets;
};

// The same engine over volumes already opened (a set given whole) and any tree: the
// request's volumes and destination are not looked at, but for the destination's name
// in a message.
ExtractReport extractFrom(std::vector<SourceVolume> sources, OutputTree& output, const ExtractRequest& request,
                          Progress& progress, const FoundSets& found = {});

}  // namespace sfx::extract
