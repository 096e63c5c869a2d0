#include "pack/stub.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/dos_upper.h"
#include "pack/self_name_writer.h"
#include "volume/directory_view.h"
#include "volume/self_name_field.h"
#include "volume/volume_layout.h"

namespace sfx::pack {

namespace {

using volume::SELF_NAME_FIELD_SIZE;

// Where the stub ends: at the directory or the first member, whichever comes first.
// The directory must be sound, since its member offsets say where the members begin.
BuildStatus stubLength(std::span<const std::uint8_t> file, std::size_t& length) {
    using namespace volume;
    auto damaged = [](const std::string& what) {
        return BuildStatus::failure("it is no volume, or a damaged one: " + what);
    };
    if (file.size() < TRAILER_SIZE + DIRECTORY_HEADER_SIZE) return damaged("too short");
    std::uint64_t directoryOffset = trailerDirectoryOffset(file.subspan(file.size() - TRAILER_SIZE));
    std::uint64_t end = file.size() - TRAILER_SIZE;
    if (directoryOffset + DIRECTORY_HEADER_SIZE > end) return damaged("its trailer points past its end");
    std::span<const std::uint8_t> header = file.subspan(directoryOffset, DIRECTORY_HEADER_SIZE);
    if (!hasDirectoryMagic(header)) return damaged("no directory where its trailer points");
    std::uint16_t directorySize = headerDirectorySize(header);
    if (directorySize < DIRECTORY_HEADER_SIZE || directoryOffset + directorySize > end)
        return damaged("its directory runs past its end");

    DirectoryView directory(file.subspan(directoryOffset, directorySize), directorySize);
    std::uint64_t first = directoryOffset;
    std::set<std::uint32_t> visited;
    for (std::uint32_t at = FIRST_GROUP_OFFSET; at != directorySize;) {
        std::optional<DirectoryGroup> group = directory.groupAt(at);
        if (!group || !visited.insert(at).second) return damaged("its chain of groups is broken");
        std::uint32_t record = group->firstRecordOffset;
        for (;;) {
            std::optional<bool> ends = directory.endsGroupAt(record);
            if (!ends) return damaged("a group runs past the directory");
            if (*ends) break;
            std::optional<FileRecord> entry = directory.recordAt(record);
            if (!entry) return damaged("a record runs past the directory");
            first = std::min<std::uint64_t>(first, entry->memberOffset);
            record = entry->nextRecordOffset;
        }
        at = group->nextGroupOffset;
    }
    if (first == 0) return damaged("nothing stands before its directory and members");
    length = static_cast<std::size_t>(first);
    return BuildStatus::success();
}

// The one place where `name` stands NUL-padded to the field's length.
std::optional<std::size_t> findName(std::span<const std::uint8_t> stub, const std::string& name, bool& several) {
    if (name.empty() || name.size() >= SELF_NAME_FIELD_SIZE) return std::nullopt;
    std::vector<std::uint8_t> field(name.begin(), name.end());
    field.resize(SELF_NAME_FIELD_SIZE, 0);
    auto found = std::search(stub.begin(), stub.end(), field.begin(), field.end());
    if (found == stub.end()) return std::nullopt;
    several = std::search(found + 1, stub.end(), field.begin(), field.end()) != stub.end();
    return std::size_t(found - stub.begin());
}

}  // namespace

BuildStatus hostStub(std::vector<std::uint8_t> bytes, Stub& stub) {
    std::size_t at = 0;
    if (BuildStatus found = findMarkedSelfName(bytes, at); !found.ok) return found;
    stub = Stub{std::move(bytes), at};
    return BuildStatus::success();
}

BuildStatus stubFromVolume(std::span<const std::uint8_t> volume, std::string_view volumeName,
                           std::optional<std::size_t> nameOffset, Stub& stub) {
    std::size_t length = 0;
    if (BuildStatus found = stubLength(volume, length); !found.ok) return found;
    std::span<const std::uint8_t> bytes = volume.first(length);
    std::size_t at = 0;
    if (nameOffset) {
        if (*nameOffset > length || length - *nameOffset < SELF_NAME_FIELD_SIZE)
            return BuildStatus::failure("--name-offset " + std::to_string(*nameOffset) + " puts the " +
                                        std::to_string(SELF_NAME_FIELD_SIZE) +
                                        "-byte name field past the end of its " + std::to_string(length) +
                                        "-byte stub");
        at = *nameOffset;
    } else {
        std::string name = common::dosUpper(volumeName);
        bool several = false;
        std::optional<std::size_t> found = findName(bytes, name, several);
        if (several)
            return BuildStatus::failure("its stub holds its name " + name +
                                        " in more than one place; give the field's offset with --name-offset N");
        if (found) {
            at = *found;
        } else if (!findMarkedSelfName(bytes, at).ok) {
            return BuildStatus::failure("its stub does not hold its own name " + name +
                                        " padded with NULs; give the name field's offset with --name-offset N");
        }
    }
    stub = Stub{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), at};
    return BuildStatus::success();
}

BuildStatus namedStub(const Stub& stub, std::string_view name, std::vector<std::uint8_t>& bytes) {
    bytes = stub.bytes;
    return writeSelfName(bytes, stub.nameOffset, name);
}

}  // namespace sfx::pack
