// What one volume will hold, decided before anything is written: its groups in stored
// order, each with its files in record order, and the volume's own name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sfx::pack {

struct PlannedFile {
    std::string fileName;           // the stored DOS name, upper case
    std::filesystem::path source;   // where the bytes come from
    std::uint64_t size = 0;         // as planned; a file that changes is an error
};

struct PlannedGroup {
    std::string groupName;  // empty for the top-level group, else components each ending in a backslash
    std::vector<PlannedFile> files;
};

struct VolumePlan {
    // The top-level group first, each nested group right behind its parent.
    std::vector<PlannedGroup> groups;
    // The volume's own file name, for its stub's fallbackSelfName field.
    std::string selfName;
};

// A step of the writing side that can fail: the reason, for the user, on failure.
// A path as error messages name it, in single quotes. Built by appending: GCC 12 at -O3
// warns falsely (-Wrestrict) about "'" + std::string.
inline std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

struct BuildStatus {
    bool ok;
    std::string message;

    static BuildStatus success() { return {true, {}}; }
    static BuildStatus failure(std::string message) { return {false, std::move(message)}; }
};

}  // namespace sfx::pack
