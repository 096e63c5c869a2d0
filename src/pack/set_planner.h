// Splitting a build over a set of volumes for --volume-size: the size a volume may
// take, the numbered names of a set's volumes, and the planner that decides, file by
// file in the tree's order, where the next volume begins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sfx::pack {

// A volume's size limit: bytes, or with the suffix k (1,024 bytes) or M (1,048,576),
// a fraction allowed ("1.5M"). The floppy sizes 360k, 720k, 1.2M and 1.44M stand for
// the bytes a freshly formatted DOS floppy of that kind holds (362,496, 730,112,
// 1,213,952 and 1,457,664), so that each volume fits its disk. At most 4 GiB - 1,
// since memberOffset is 32 bits; none for anything else.
std::optional<std::uint64_t> parseVolumeSize(std::string_view text);

// The path of volume `number` (from 1) of the set that `-o output` names: the number
// behind the base name, "out/ARCSET.EXE" giving "out/ARCSET_2.EXE".
std::filesystem::path setVolumePath(const std::filesystem::path& output, std::size_t number);

// Whether `name` is the file name of some volume of that set.
bool isSetVolumeName(std::string_view name, const std::filesystem::path& output);

// Decides which files share a volume. Each file, in tree order, either fits the
// volume being planned or begins the next one; a volume is full when its stub,
// directory, members and trailer would pass the size limit, or its directory would
// pass 65,535 bytes. Every volume holds the top-level group, and a group in each
// volume that holds files of it.
class SetPlanner {
public:
    // `blockBytes`: what every volume's extension block takes before any file (none
    // without the block).
    SetPlanner(std::uint64_t volumeSize, std::uint64_t stubSize, std::uint64_t blockBytes = 0);

    // Whether a file of `fileName` with a member of `memberSize` bytes fits the volume
    // being planned, in the group `groupName`, with `extraBytes` more of the volume's
    // extension block. Groups come in tree order: a group other than the last one
    // added is a new group.
    bool fits(const std::string& groupName, const std::string& fileName, std::uint64_t memberSize,
              std::uint64_t extraBytes = 0) const;
    void add(const std::string& groupName, const std::string& fileName, std::uint64_t memberSize,
             std::uint64_t extraBytes = 0);
    // Bytes of the volume being planned that no file takes: the block's entries.
    void reserve(std::uint64_t bytes) { reserved_ += bytes; }
    std::uint64_t reserved() const { return reserved_; }
    // Ends the volume being planned; the next one starts empty.
    void nextVolume();

    bool volumeEmpty() const { return files_ == 0; }
    // What the volume being planned would take with the file, and its directory.
    std::uint64_t volumeSizeWith(const std::string& groupName, const std::string& fileName,
                                 std::uint64_t memberSize) const;
    std::uint64_t directorySizeWith(const std::string& groupName, const std::string& fileName) const;
    // A volume with no file: the stub, the header, the empty top-level group, the trailer.
    std::uint64_t emptyVolumeSize() const;

private:
    std::uint64_t volumeSize_;
    std::uint64_t stubSize_;
    std::uint64_t blockBytes_;
    std::uint64_t reserved_ = 0;
    std::uint64_t directorySize_ = 0;
    std::uint64_t memberBytes_ = 0;
    std::uint64_t files_ = 0;
    std::string lastGroup_;
};

}  // namespace sfx::pack
