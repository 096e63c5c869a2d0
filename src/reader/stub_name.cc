#include "reader/stub_name.h"

#include <algorithm>
#include <vector>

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
    const auto marker = std::search(stub.begin(), stub.end(), std::begin(volume::SELF_NAME_MARKER),
                                    std::end(volume::SELF_NAME_MARKER));
    if (marker == stub.end()) return std::nullopt;
    const auto field = marker + volume::SELF_NAME_MARKER_SIZE;
    if (stub.end() - field < std::ptrdiff_t(volume::SELF_NAME_FIELD_SIZE)) return std::nullopt;
    const auto fieldEnd = field + volume::SELF_NAME_FIELD_SIZE;
    std::string name(field, std::find(field, fieldEnd, 0));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace sfx::reader
