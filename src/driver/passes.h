// The passes of a run: one per file spec, one extraction per selected file.
#pragma once

#include "console/report_line.h"
#include "driver/run.h"
#include "unpack/member_format.h"
#include "volume/directory_view.h"

namespace sfx::driver {

enum class PassEnd { Complete, StopRun };

// Walks every group and record in stored order with the current spec and extracts the
// selected files; StopRun after a failed file under stopOnError.
PassEnd runPass(Run& run);

// One selected file, from output path to report line; true on success. The volume
// stands at the record's member, and the group's prefix is in pathBuffer.
bool extractFile(Run& run, const volume::FileRecord& record);

// What the report line says of an unpacking.
console::FileResult reportedResult(unpack::UnpackStatus status);

// The next token behind currentSpec that is neither an option nor the destination;
// false at the end of the command line.
bool advanceSpec(Run& run);

}  // namespace sfx::driver
