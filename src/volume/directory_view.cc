/*
 * Turns offsets in a loaded directory into bounded groups and records. Names end where the NUL
 * index says, and the fields behind a name are located from that end. The results point into the
 * directory's bytes, which must outlive them.
 */
#include "volume/directory_view.h"

#include <algorithm>

#include "common/byte_order.h"
#include "volume/volume_layout.h"

namespace sfx::volume {

// A span shorter than `directorySize` lowers `size_` as well, so later bounds are tested against
// bytes that exist.
DirectoryView::DirectoryView(std::span<const std::uint8_t> directory, std::uint16_t directorySize,
                             const NameIndex& names)
    : bytes_(directory.first(std::min<std::size_t>(directory.size(), directorySize))),
      size_(static_cast<std::uint16_t>(bytes_.size())), names_(names) {}

std::optional<std::uint32_t> DirectoryView::nameEnd(std::uint32_t offset) const { return names_.nulFrom(offset); }

std::optional<DirectoryGroup> DirectoryView::groupAt(std::uint32_t offset) const {
    const std::uint32_t name = offset + NEXT_GROUP_OFFSET_SIZE;
    if (name > size_) return std::nullopt;
    std::optional<std::uint32_t> end = nameEnd(name);
    if (!end) return std::nullopt;
    return DirectoryGroup{offset, common::readBe16(bytes_, offset), bytes_.data() + name, *end + 1};
}

std::optional<bool> DirectoryView::endsGroupAt(std::uint32_t offset) const {
    if (offset >= size_) return std::nullopt;
    return bytes_[offset] == 0;
}

std::optional<FileRecord> DirectoryView::recordAt(std::uint32_t offset) const {
    std::optional<std::uint32_t> end = nameEnd(offset);
    // With the NUL at 103, the member offset starts at 104 and must fit whole below `size_`.
    if (!end || *end + 1 + MEMBER_OFFSET_SIZE > size_) return std::nullopt;
    return FileRecord{offset, bytes_.data() + offset, common::readBe32(bytes_, *end + 1),
                      static_cast<std::uint32_t>(*end + 1 + MEMBER_OFFSET_SIZE)};
}

}  // namespace sfx::volume
