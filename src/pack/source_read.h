// Reading the planned files. A file that one packed member can hold is read whole, to
// be packed; a larger one is stored whatever the level, so it is never held whole: a
// first pass ahead of the writer gives its hash and checksum, and the writer copies it
// into the volume block by block. A copy that does not find what the first pass found
// fails the build; it never writes the volume wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pack/volume_plan.h"
#include "platform/builder_files.h"

namespace sfx::pack {

// What a streamed file is read and copied in.
constexpr std::size_t STREAM_BLOCK = 1 << 20;

// Whether a file of `size` bytes is streamed: more than a packed member holds
// (MAX_PACKED_DATA).
bool isStreamed(std::uint64_t size);

// Reads a planned file whole, as planned: a file that changed since is an error.
BuildStatus readPlannedFile(const PlannedFile& file, std::vector<std::uint8_t>& data);

// What the first pass over a streamed file found.
struct StreamedScan {
    std::uint64_t contentHash = 0;  // as contentHash gives for the bytes whole
    std::uint32_t checksum = 0;     // CRC-32C, for the extension block
    platform::SourceStamp stamp;    // its size and times as it was read
};

// The first pass: a file that changes while it is read is an error.
BuildStatus scanStreamedFile(const PlannedFile& file, StreamedScan& scan);

// Takes each block of a copy in turn; a failure ends the copy.
using BlockSink = std::function<BuildStatus(std::span<const std::uint8_t> block)>;

// The second pass: the file's bytes to `sink`, block by block. A file whose size or
// times are not those of the first pass, before or after the copy, or whose bytes
// copied do not give the first pass's checksum, is an error.
BuildStatus copyStreamedFile(const PlannedFile& file, const StreamedScan& scan, const BlockSink& sink);

// Whether two streamed files hold the same bytes, compared block by block. False too
// when either is not as its first pass found it, or cannot be read: the later file is
// then copied, and its copy tells what happened.
bool sameStreamedFiles(const PlannedFile& earlier, const StreamedScan& earlierScan, const PlannedFile& later,
                       const StreamedScan& laterScan);

}  // namespace sfx::pack
