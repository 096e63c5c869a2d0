// unpackMember: one member of the volume into the bytes of one output file.
#pragma once

#include "unpack/member_format.h"
#include "unpack/member_io.h"
#include "unpack/work_area.h"

namespace sfx::unpack {

// Reads the member from `source` and writes the output file to `sink`, each in order,
// in the faithful unpacker's calls. A failed read or write ends the member at once
// with READ_ERROR or WRITE_ERROR.
UnpackStatus unpackMember(MemberSource& source, MemberSink& sink, WorkArea& workArea, bool keepPacked);

}  // namespace sfx::unpack
