// What one volume will hold, decided before anything is written: its groups in stored
// order, each with its files in record order, and the volume's own name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/escaped_text.h"
#include "volume/extension_layout.h"

namespace sfx::pack {

struct PlannedFile {
    std::string fileName;           // the stored DOS name, upper case
    std::filesystem::path source;   // where the bytes come from
    std::uint64_t size = 0;         // as planned; a file that changes is an error
    // For the extension block: the host path, mode, mtime and hard-link group; the
    // size and checksum are the member's, known once it is read.
    volume::RecordMetadata metadata = {};
};

struct PlannedGroup {
    std::string groupName;  // empty for the top-level group, else components each ending in a backslash
    std::vector<PlannedFile> files;
    // For the extension block: the directories from the root down to this group's,
    // as indexes into VolumePlan::directories.
    std::vector<std::size_t> directories = {};
};

struct VolumePlan {
    // The top-level group first, each nested group right behind its parent.
    std::vector<PlannedGroup> groups;
    // The volume's own file name, for its stub's fallbackSelfName field.
    std::string selfName;

    // Whether the volumes carry the extension block, and what it holds beside the
    // records: every directory of the tree (the root first, as ""), and the symbolic
    // links and empty directories, which no record can hold.
    bool extensions = false;
    std::vector<volume::TreeEntry> directories = {};
    std::vector<volume::TreeEntry> extras = {};
};

// A step of the writing side that can fail: the reason, for the user, on failure.
// A path as error messages name it, in single quotes, its control bytes and bytes
// above 0x7E escaped. Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict)
// about "'" + std::string.
inline std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += common::escapedText(path.string());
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
