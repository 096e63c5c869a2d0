// The banner and the one report line of each extracted file: its path first, before
// the file is created, and its result once the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "unpack/member_format.h"

namespace sfx::console {

struct ReportOptions {
    bool oneLine;
    bool nameOnly;
};

void writeBanner(Console& console);

// `path` is the NUL-terminated output path; under nameOnly it is printed from
// `prefixLength`, the file's own name. Under oneLine the line left open by the
// previous success is blanked first.
void startReportLine(Console& console, const std::uint8_t* path, std::size_t prefixLength,
                     ReportOptions options);

// The result of a file: its create failed, or what unpackMember returned.
struct FileResult {
    bool createFailed;
    unpack::UnpackStatus status;

    static FileResult openFailure() { return {true, unpack::UnpackStatus::failure(0)}; }
    static FileResult unpacked(unpack::UnpackStatus status) { return {false, status}; }
};

void endReportLine(Console& console, FileResult result, ReportOptions options);

}  // namespace sfx::console
