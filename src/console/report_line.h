// The banner and the one report line of each extracted file: its path first, before
// the file is created, and its result once the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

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

// How a file ended, as its report line tells it: written, its create failed, or its
// unpacking failed with a CRC, a read or a write failure.
enum class FileResult { Written, OpenFailed, CrcFailed, ReadFailed, WriteFailed };

void endReportLine(Console& console, FileResult result, ReportOptions options);

}  // namespace sfx::console
