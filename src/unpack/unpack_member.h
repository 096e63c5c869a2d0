// unpackMember: one member of the volume into the bytes of one output file.
#pragma once

#include "platform/host.h"
#include "unpack/member_format.h"
#include "unpack/work_area.h"

namespace sfx::unpack {

// Reads the member from the volume's current position and writes the output file
// sequentially; never seeks, never closes. A failed read or write ends the member at
// once with READ_ERROR or WRITE_ERROR.
UnpackStatus unpackMember(platform::Host& host, platform::Handle volumeHandle,
                          platform::Handle outputHandle, WorkArea& workArea, bool keepPacked);

}  // namespace sfx::unpack
