// Writing a set of volumes for --volume-size: the files of the tree in order, each
// volume filled until the next member would pass the size limit or its directory
// 65,535 bytes. Every volume is written beside its final name, and all are renamed
// into place once the last is whole, so that a failed build leaves none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pack/stub.h"
#include "pack/volume_plan.h"
#include "pack/volume_writer.h"

namespace sfx::pack {

// Writes the set that `-o output` names (see setVolumePath), each volume at most
// `volumeSize` bytes, its own name in its stub's field; `volumes` gets their paths.
// The members of one volume are held in memory until it is written, but for a streamed
// file's (source_read.h), which is copied from its source then. Files with the
// same bytes in one volume share a member; in another volume they have their own. A file whose
// member fits no volume fails the set; every such file is named, one a line.
BuildStatus writeSet(const Stub& stub, const VolumePlan& tree, const std::filesystem::path& output,
                     std::uint64_t volumeSize, const PackingOptions& packing, const BuildObserver& observer,
                     std::vector<std::filesystem::path>& volumes);

}  // namespace sfx::pack
