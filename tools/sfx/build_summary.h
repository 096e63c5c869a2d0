// What sfx build says when it is done: the summary of what went where, the warnings
// found on the way, and the map of the names that --short-names changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/source_tree.h"
#include "pack/volume_plan.h"
#include "pack/volume_writer.h"

namespace sfx::tool {

class BuildSummary {
public:
    explicit BuildSummary(const pack::VolumePlan& tree);

    void addMember(const pack::MemberEvent& event);
    void addVolume(const pack::VolumeEvent& event);

    std::uint64_t bytesIn() const { return bytesIn_; }
    std::size_t volumes() const { return volumes_.size(); }
    // Files stored because the format cannot pack them.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Files, groups, bytes in and out and the ratio; the files stored and why; each
    // volume with its size; where the name map went.
    // `listed`: the map of mapped names was printed above the summary.
    std::string text(const std::string& nameMapFile, std::size_t mappedNames, bool listed = true) const;

private:
    struct Volume {
        std::string name;
        std::uint64_t size;
        std::size_t files;
        std::string selfName;  // what its stub's name field holds
    };
    std::size_t files_ = 0;
    std::size_t groups_ = 0;
    std::uint64_t bytesIn_ = 0;
    std::uint64_t bytesOut_ = 0;
    std::size_t asked_ = 0, notSmaller_ = 0, tooLarge_ = 0, unpackable_ = 0, shared_ = 0;
    std::vector<std::size_t> filesPerVolume_;
    std::vector<Volume> volumes_;
    std::vector<std::string> warnings_;
};

// "1,457,664": a count with thousands separated.
std::string withCommas(std::uint64_t value);

// The map, one line a name: the stored path, a tab, the path in the tree, with a
// backslash of the tree's path as \\ and every byte that is no printable ASCII as \xHH.
std::string nameMapText(const std::vector<pack::NameMapping>& mappings);
pack::BuildStatus writeNameMap(const std::vector<pack::NameMapping>& mappings, const std::filesystem::path& path);

}  // namespace sfx::tool
