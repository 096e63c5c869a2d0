#include "reader/directory_listing.h"

namespace sfx::reader {

DirectoryListing listDirectory(const VolumeFile& volume) {
    DirectoryListing listing;
    std::vector<std::uint8_t> guardBits(volume::WALK_GUARD_SIZE);
    volume::WalkGuard guard(guardBits);
    auto enterGroup = [&](const volume::DirectoryGroup& group) {
        listing.groups.push_back({group.offset, reinterpret_cast<const char*>(group.groupName), {}});
        return true;
    };
    auto visitRecord = [&](const volume::DirectoryGroup&, const volume::FileRecord& record) {
        listing.groups.back().files.push_back(
            {record.offset, reinterpret_cast<const char*>(record.fileName), record.memberOffset});
        return true;
    };
    listing.end = volume::walkDirectory(volume.directoryView(), guard, enterGroup, visitRecord);
    return listing;
}

}  // namespace sfx::reader
