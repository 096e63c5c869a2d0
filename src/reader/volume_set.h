// The volumes of a set, found from the first by their numbered names: "ARCSET_1.EXE"
// leads to "ARCSET_2.EXE", "ARCSET_3.EXE" and on, in the same directory, until a
// number is missing.
#pragma once

#include <filesystem>
#include <vector>

namespace sfx::reader {

// `first` and the volumes behind it; `first` alone when its name is not numbered 1.
// A name is found as given or, failing that, by the case-insensitive match of an
// entry in the directory (a set copied from DOS may be in either case).
std::vector<std::filesystem::path> findVolumeSet(const std::filesystem::path& first);

}  // namespace sfx::reader
