/*
 * Reads the front of a volume, either to pick the stub's own name out of its marked field or to
 * take the stub's bytes whole. The name search needs only the directory's offset, while taking the
 * bytes walks the directory first to learn where the earliest member lies.
 */
#include "reader/stub_name.h"

#include <algorithm>
#include <vector>

#include "reader/directory_listing.h"
#include "volume/self_name_field.h"

namespace sfx::reader {
namespace {

// A stub is small; a volume whose directory lies further in is searched this far.
constexpr std::uint64_t STUB_SEARCH_LIMIT = 16u << 20;

}  // namespace

std::optional<std::string> stubSelfName(const VolumeFile& volume) {
    const std::uint64_t length = std::min<std::uint64_t>(volume.directoryOffset(), STUB_SEARCH_LIMIT);
    std::vector<std::uint8_t> stub(length);
    if (!volume.readAt(0, stub)) return std::nullopt;
    const std::optional<std::size_t> marker = volume::findSelfNameMarker(stub);
    if (!marker) return std::nullopt;
    const auto field = stub.begin() + static_cast<std::ptrdiff_t>(*marker + volume::SELF_NAME_MARKER_SIZE);
    // A marker near the end of the bytes read may have less than a full field behind it; the
    // iterators below would then run past the buffer.
    if (stub.end() - field < std::ptrdiff_t(volume::SELF_NAME_FIELD_SIZE)) return std::nullopt;
    const auto fieldEnd = field + volume::SELF_NAME_FIELD_SIZE;
    // Without a NUL, find returns fieldEnd and the whole field is the name.
    std::string name(field, std::find(field, fieldEnd, 0));
    if (name.empty()) return std::nullopt;
    return name;
}

StubBytes stubBytesOf(const VolumeFile& volume) {
    StubBytes stub;
    const DirectoryListing listing = listDirectory(volume);
    if (listing.end != volume::WalkEnd::Complete) {
        stub.problem = "its directory is damaged: its chain of groups does not end as it should";
        return stub;
    }
    // Starting from the directory's offset covers a volume with no files. With the directory at
    // 9000 and members at 5000 and 7000, first becomes 5000.
    std::uint32_t first = volume.directoryOffset();
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files) first = std::min(first, file.memberOffset);
    if (first == 0) {
        stub.problem = "nothing stands before its directory and members";
        return stub;
    }
    stub.bytes.resize(first);
    if (!volume.readAt(0, stub.bytes)) {
        // resize has already filled the buffer with zeros, which must not pass for a stub.
        stub.bytes.clear();
        stub.problem = "cannot read its stub";
    }
    return stub;
}

}  // namespace sfx::reader
