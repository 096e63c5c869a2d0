/*
 * Checks how the status of one unpacked member becomes the result reported on the console, one
 * table row per status.
 */
#include "driver/passes.h"

#include <gtest/gtest.h>

namespace sfx::driver {
namespace {

using console::FileResult;
using unpack::UnpackStatus;

struct ResultCase {
    const char* name;
    UnpackStatus status;
    FileResult reported;
};

TEST(ReportedResult, EachUnpackStatusHasItsWord) {
    // The byte count of a success plays no part, so an empty file is written like any other. A bad
    // header and both checksum mismatches share one result, while read and write errors keep their
    // own.
    const ResultCase cases[] = {
        {"success", UnpackStatus::success(5), FileResult::Written},
        {"an empty file", UnpackStatus::success(0), FileResult::Written},
        {"badHeader", UnpackStatus::failure(unpack::BAD_HEADER), FileResult::CrcFailed},
        {"packedCrc", UnpackStatus::failure(unpack::PACKED_CRC_MISMATCH), FileResult::CrcFailed},
        {"dataCrc", UnpackStatus::failure(unpack::DATA_CRC_MISMATCH), FileResult::CrcFailed},
        {"read", UnpackStatus::failure(unpack::READ_ERROR), FileResult::ReadFailed},
        {"write", UnpackStatus::failure(unpack::WRITE_ERROR), FileResult::WriteFailed},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportedResult(c.status), c.reported);
    }
}

}  // namespace
}  // namespace sfx::driver
