// Writing the extension block (volume/extension_layout.h): the payload's tables from
// the records' and entries' metadata, the payload as a member, packed where that makes
// it smaller, and the footer that points at it and carries the set's identity.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pack/member_pipeline.h"
#include "pack/volume_plan.h"
#include "volume/extension_layout.h"

namespace sfx::pack {

struct BlockContents {
    std::vector<volume::RecordMetadata> records;  // in the directory's walk order
    std::vector<volume::TreeEntry> entries;
};

// Where a volume stands in its set. The id is one for the whole set, derived from
// every volume's directory and payload (setIdOf), so the same tree gives the same id.
struct SetIdentity {
    std::array<std::uint8_t, 8> id{};
    std::uint16_t number = 1;
    std::uint16_t count = 1;
    std::uint32_t setFiles = 0;
};

std::vector<std::uint8_t> serializePayload(const BlockContents& contents);

// What the block of a volume of `plan` holds: each record's metadata with its size and
// checksum (in record order), the directories above its groups, and with `extras`
// the tree's links and empty directories.
BlockContents blockContentsOf(const VolumePlan& plan, std::span<const std::uint32_t> sizes,
                              std::span<const std::uint32_t> checksums, bool extras);

// What a record or an entry adds to the payload, for the planner.
std::uint64_t recordPayloadBytes(const std::string& hostPath);
std::uint64_t entryPayloadBytes(const volume::TreeEntry& entry);
// The most that a block of `payloadBytes` takes in the volume: stored, with its
// member header, and the footer. Packed, it takes less.
std::uint64_t blockBound(std::uint64_t payloadBytes);

// The id of a set from the directory and payload of each of its volumes, in order.
std::array<std::uint8_t, 8> setIdOf(std::span<const std::vector<std::uint8_t>> directoriesAndPayloads);

// The block: the payload member, then the footer (with `identity`).
std::vector<std::uint8_t> buildBlock(const std::vector<std::uint8_t>& payload, const MemberEncoder& encoder,
                                     std::span<const std::uint8_t> directory, std::uint32_t directoryOffset,
                                     const SetIdentity& identity);

// Sets the identity fields of a footer and its own CRC again.
void setFooterIdentity(std::span<std::uint8_t> footer, const SetIdentity& identity);

}  // namespace sfx::pack
