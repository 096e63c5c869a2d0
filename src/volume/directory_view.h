// Views of the groups and records of a loaded directory. The volume is untrusted: a
// view is given only when every byte it covers lies below directorySize, so a walk
// through these views never leaves the directory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "volume/name_index.h"

namespace sfx::volume {

struct DirectoryGroup {
    std::uint32_t offset;
    std::uint16_t nextGroupOffset;
    const std::uint8_t* groupName;  // NUL-terminated inside the directory
    std::uint32_t firstRecordOffset;
};

struct FileRecord {
    std::uint32_t offset;
    const std::uint8_t* fileName;  // NUL-terminated inside the directory
    std::uint32_t memberOffset;
    std::uint32_t nextRecordOffset;
};

class DirectoryView {
public:
    // `directory` holds the header at offset 0; only its first `directorySize` bytes
    // are the directory. `names` was built over the same bytes and size, and outlives
    // the view.
    DirectoryView(std::span<const std::uint8_t> directory, std::uint16_t directorySize, const NameIndex& names);

    std::uint16_t directorySize() const { return size_; }

    // The group at `offset`, or none when its nextGroupOffset or name would run past
    // directorySize.
    std::optional<DirectoryGroup> groupAt(std::uint32_t offset) const;

    // Whether the record list ends at `offset` (an empty fileName). None when even
    // that byte lies past directorySize.
    std::optional<bool> endsGroupAt(std::uint32_t offset) const;

    // The record at `offset` (not the terminator), or none when its name or its
    // memberOffset would run past directorySize.
    std::optional<FileRecord> recordAt(std::uint32_t offset) const;

private:
    // The offset of the NUL that ends the name at `offset`, if it lies inside: one
    // look-up, whatever the name's length.
    std::optional<std::uint32_t> nameEnd(std::uint32_t offset) const;

    std::span<const std::uint8_t> bytes_;
    std::uint16_t size_;
    const NameIndex& names_;
};

}  // namespace sfx::volume
