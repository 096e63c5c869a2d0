// The volumes of a set as its extension blocks know them: given any volume, the others
// are looked for under the set's numbered names and each is checked by its footer (the
// same set id and count, the number its name says); one not found there is looked for
// among the other files of the directory by its identity. What is missing, truncated,
// duplicated or of another set is a problem that names it; a volume numbered beyond the
// set's count, left from an earlier and longer build, is ignored with a warning.
// Volumes without the block are found by their names alone, as before.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfx::reader {

struct KnownSet {
    std::array<std::uint8_t, 8> id{};
    std::uint16_t count = 0;
    std::uint32_t files = 0;  // the records of all its volumes, as its footers say
    std::vector<std::uint16_t> found;  // the numbers of the volumes read
    std::vector<std::string> missing;  // why each volume not read is not, one a line
};

struct ResolvedVolumes {
    std::vector<std::filesystem::path> volumes;  // each once, a set's in its order
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    std::vector<KnownSet> sets;
};

// For sfx extract: every volume once, each set's in its order.
ResolvedVolumes resolveVolumes(const std::vector<std::filesystem::path>& given);

// For sfx list and test: the volumes as given, each as often as given, then the rest of
// their sets.
ResolvedVolumes givenWithTheirSets(const std::vector<std::filesystem::path>& given);

}  // namespace sfx::reader
