/*
 * Turns a volume's directory into a DirectoryListing in two passes. The walk first copies each
 * group and record through two callbacks, leaving the member headers empty; then the member
 * offsets are gathered, read as one batch and handed back to the files in the same order. The two
 * text functions put the walk's end into words.
 */
#include "reader/directory_listing.h"

namespace sfx::reader {

const char* describeWalkEnd(volume::WalkEnd end) {
    switch (end) {
        case volume::WalkEnd::Complete: return "the group chain reaches directorySize";
        case volume::WalkEnd::Revisited: return "the group chain loops back to a group or record met before";
        case volume::WalkEnd::PastDirectory: return "a group, name or record runs past directorySize";
        case volume::WalkEnd::Stopped: return "the walk was stopped";
    }
    // Reached only by a value outside the enumerators.
    return "unknown end";
}

const char* walkEndName(volume::WalkEnd end) {
    switch (end) {
        case volume::WalkEnd::Complete: return "complete";
        case volume::WalkEnd::Revisited: return "loops";
        case volume::WalkEnd::PastDirectory: return "past-directory";
        case volume::WalkEnd::Stopped: return "stopped";
    }
    return "unknown";
}

DirectoryListing listDirectory(const VolumeFile& volume) {
    DirectoryListing listing;
    std::vector<std::uint8_t> guardBits(volume::WALK_GUARD_SIZE);
    volume::WalkGuard guard(guardBits);
    auto enterGroup = [&](const volume::DirectoryGroup& group) {
        listing.groups.push_back({group.offset, reinterpret_cast<const char*>(group.groupName), {}});
        return true;
    };
    auto visitRecord = [&](const volume::DirectoryGroup&, const volume::FileRecord& record) {
        // Files go to the last group pushed, so the walk must enter a group before it visits that
        // group's records.
        listing.groups.back().files.push_back(
            {record.offset, reinterpret_cast<const char*>(record.fileName), record.memberOffset, {}});
        return true;
    };
    listing.end = volume::walkDirectory(volume.directoryView(), guard, enterGroup, visitRecord);
    // The headers once the walk is done, so that those next to each other come in
    // one read.
    std::vector<std::uint32_t> offsets;
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files) offsets.push_back(file.memberOffset);
    const std::vector<MemberAt> members = volume.membersAt(offsets);
    std::size_t next = 0;
    // This loop must run in the order that filled `offsets`, since position alone ties a header to
    // its file: with groups of two and one files, members[2] goes to the second group's file.
    for (ListedGroup& group : listing.groups)
        for (ListedFile& file : group.files) file.member = members[next++];
    return listing;
}

}  // namespace sfx::reader
