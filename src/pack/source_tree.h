// Reading a source tree into the plan of one volume: every regular file becomes a
// record, every directory that holds files a group, under DOS names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "pack/volume_plan.h"

namespace sfx::pack {

// The characters of a DOS path without the NUL: a group name and a file name must fit
// them together, so the DOS stub can build the path below its current directory.
constexpr std::size_t DOS_PATH_CHARACTERS = 79;
// unpackedSize is 32 bits.
constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFF;

// The tree is read in a fixed order, names sorted bytewise, so that the same tree
// always gives the same plan: the top-level group first (always, even when empty), each
// directory's group right behind its parent's, and directories without files left out,
// since the stub makes a group's directory only for a file in it. Symbolic links and
// special files are refused, as are names that are no DOS 8.3 names or that clash with
// a sibling once upper-cased. The file `leaveOut` (the volume being written, when it lies
// in the tree from an earlier build) is passed over, as archivers leave out their archive.
BuildStatus readSourceTree(const std::filesystem::path& root, VolumePlan& plan,
                           const std::filesystem::path& leaveOut = {});

}  // namespace sfx::pack
