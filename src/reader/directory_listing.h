// The groups and records of a volume's directory in stored order, copied out of it,
// each with its member's header, and how the walk over them ended: what sfx list
// shows, sfx test checks and sfx extract selects from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/volume_file.h"
#include "volume/directory_walk.h"

namespace sfx::reader {

struct ListedFile {
    std::uint32_t recordOffset;  // in the directory
    std::string fileName;        // as stored
    std::uint32_t memberOffset;  // in the file
    MemberAt member;             // the header found there, checked against the file's end
};

struct ListedGroup {
    std::uint32_t offset;   // in the directory
    std::string groupName;  // as stored: empty, or components each ending in a backslash
    std::vector<ListedFile> files;
};

struct DirectoryListing {
    std::vector<ListedGroup> groups;
    // Complete when the chain reached directorySize; otherwise the listing holds what
    // the walk met before the loop or the overrun.
    volume::WalkEnd end;
};

// How a walk ended, in a few words for a message, and as one word for scripts.
const char* describeWalkEnd(volume::WalkEnd end);
const char* walkEndName(volume::WalkEnd end);

// Every group and record, walked as the stub walks them with every group entered, and
// the header of every record's member.
DirectoryListing listDirectory(const VolumeFile& volume);

}  // namespace sfx::reader
