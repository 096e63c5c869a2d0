/*
 * Turns a volume's plan into the bytes of its extension block. The plan's records and directories
 * are gathered with the sizes and checksums, then serialized as big-endian tables. The set's id
 * needs the directory and payload of every volume, so all payloads must exist before the final
 * identity can be written. The block itself is the payload as a member with a footer behind it,
 * whose own CRC comes last. The size functions mirror the serializer and must change together with
 * it.
 */
#include "pack/extension_writer.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/crc32c.h"
#include "pack/packed_member.h"
#include "pack/volume_writer.h"
#include "unpack/member_format.h"

namespace sfx::pack {
namespace {

using common::appendBe16;
using common::appendBe32;

void appendBe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    appendBe32(out, static_cast<std::uint32_t>(value >> 32));
    appendBe32(out, static_cast<std::uint32_t>(value));
}

// The length goes first, in 16 bits, so a text may hold at most 65535 bytes.
void appendText(std::vector<std::uint8_t>& out, const std::string& text) {
    appendBe16(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void appendTime(std::vector<std::uint8_t>& out, const volume::Timestamp& time) {
    appendBe64(out, static_cast<std::uint64_t>(time.seconds));
    appendBe32(out, time.nanoseconds);
}

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) { return common::updateCrc32c(0, bytes.data(), bytes.size()); }

}  // namespace

std::vector<std::uint8_t> serializePayload(const BlockContents& contents) {
    std::vector<std::uint8_t> out;
    // These two counts take 8 bytes that neither recordPayloadBytes nor entryPayloadBytes
    // includes.
    appendBe32(out, static_cast<std::uint32_t>(contents.records.size()));
    appendBe32(out, static_cast<std::uint32_t>(contents.entries.size()));
    for (const volume::RecordMetadata& record : contents.records) {
        appendText(out, record.hostPath);
        appendBe32(out, record.mode);
        appendTime(out, record.mtime);
        appendBe32(out, record.linkGroup);
        appendBe32(out, record.unpackedSize);
        appendBe32(out, record.checksum);
    }
    for (const volume::TreeEntry& entry : contents.entries) {
        out.push_back(static_cast<std::uint8_t>(entry.kind));
        appendText(out, entry.hostPath);
        appendBe32(out, entry.mode);
        appendTime(out, entry.mtime);
        // Only a symbolic link has this field, so a reader must look at the kind before it can
        // tell where the next entry starts.
        if (entry.kind == volume::EntryKind::SymbolicLink) appendText(out, entry.target);
    }
    return out;
}

BlockContents blockContentsOf(const VolumePlan& plan, std::span<const std::uint32_t> sizes,
                              std::span<const std::uint32_t> checksums, bool extras) {
    BlockContents contents;
    std::vector<bool> used(plan.directories.size(), false);
    // Runs on across the groups: with groups of 2 and 3 files, the second group's first file takes
    // sizes[2]. Both spans need an element for every file of the plan, in this order.
    std::size_t record = 0;
    for (const PlannedGroup& group : plan.groups) {
        for (std::size_t directory : group.directories) used[directory] = true;
        for (const PlannedFile& file : group.files) {
            volume::RecordMetadata metadata = file.metadata;
            metadata.unpackedSize = sizes[record];
            metadata.checksum = checksums[record];
            ++record;
            contents.records.push_back(std::move(metadata));
        }
    }
    // The root's entry is always there: the block names its directory.
    if (!used.empty()) used[0] = true;
    // Going by index keeps the plan's order and lists a directory once, even when several groups
    // lie below it.
    for (std::size_t d = 0; d < used.size(); ++d)
        if (used[d]) contents.entries.push_back(plan.directories[d]);
    if (extras) contents.entries.insert(contents.entries.end(), plan.extras.begin(), plan.extras.end());
    return contents;
}

// The constant has to cover the 30 bytes that serializePayload writes beside the path: 2 for its
// length, 4 for the mode, 12 for the time, and 4 each for link group, size and checksum.
std::uint64_t recordPayloadBytes(const std::string& hostPath) { return volume::RECORD_FIXED_SIZE + hostPath.size(); }

std::uint64_t entryPayloadBytes(const volume::TreeEntry& entry) {
    std::uint64_t bytes = volume::ENTRY_FIXED_SIZE + entry.hostPath.size();
    // The 2 is the length that appendText puts before the target: a target of 10 bytes adds 12.
    if (entry.kind == volume::EntryKind::SymbolicLink) bytes += 2 + entry.target.size();
    return bytes;
}

std::uint64_t blockBound(std::uint64_t payloadBytes) {
    return unpack::STORED_HEADER_SIZE + payloadBytes + volume::BLOCK_FOOTER_SIZE;
}

std::array<std::uint8_t, 8> setIdOf(std::span<const std::vector<std::uint8_t>> directoriesAndPayloads) {
    std::vector<std::uint8_t> all;
    for (const std::vector<std::uint8_t>& bytes : directoriesAndPayloads) {
        // The length keeps the boundaries in the hash: "ab", "c" and "a", "bc" would otherwise
        // join to the same bytes.
        appendBe32(all, static_cast<std::uint32_t>(bytes.size()));
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    // Two independent halves: the content hash and a CRC-32C on each side of it.
    const std::uint64_t hash = contentHash(all);
    const std::uint32_t crc = crc32c(all);
    std::array<std::uint8_t, 8> id{};
    for (int i = 0; i < 4; ++i) {
        // Shifts bind tighter than ^, so for i = 0 this is the hash's top byte xored with the
        // CRC's top byte. The last four bytes of the id are the hash's low half alone.
        id[i] = static_cast<std::uint8_t>(hash >> (56 - 8 * i) ^ crc >> (24 - 8 * i));
        id[4 + i] = static_cast<std::uint8_t>(hash >> (24 - 8 * i));
    }
    return id;
}

void setFooterIdentity(std::span<std::uint8_t> footer, const SetIdentity& identity) {
    std::copy(identity.id.begin(), identity.id.end(), footer.begin() + volume::FOOTER_SET_ID);
    common::writeBe16(footer, volume::FOOTER_VOLUME_NUMBER, identity.number);
    common::writeBe16(footer, volume::FOOTER_VOLUME_COUNT, identity.count);
    common::writeBe32(footer, volume::FOOTER_SET_FILES, identity.setFiles);
    // The CRC covers every byte before its own field, so it is written after the identity, and the
    // footer's other fields must already be in place.
    common::writeBe32(footer, volume::FOOTER_CRC, crc32c(footer.first(volume::FOOTER_CRC)));
}

std::vector<std::uint8_t> buildBlock(const std::vector<std::uint8_t>& payload, const MemberEncoder& encoder,
                                     std::span<const std::uint8_t> directory, std::uint32_t directoryOffset,
                                     const SetIdentity& identity) {
    EncodedFile file;
    file.data = payload;
    // Without an encoder, or with a payload above the limit, no encoded member is offered to
    // chooseMember.
    if (encoder && payload.size() <= MAX_PACKED_DATA) file.member = encoder(payload);
    std::vector<std::uint8_t> block = chooseMember(std::move(file), bool(encoder)).bytes;
    // Size and CRC are taken before the footer is appended, so they describe the member as it lies
    // in the volume, not the raw payload.
    const std::uint32_t payloadSize = static_cast<std::uint32_t>(block.size());
    const std::uint32_t payloadCrc = crc32c(block);

    std::vector<std::uint8_t> footer(volume::BLOCK_FOOTER_SIZE, 0);
    std::copy(std::begin(volume::BLOCK_MAGIC), std::end(volume::BLOCK_MAGIC), footer.begin());
    common::writeBe16(footer, volume::FOOTER_VERSION, volume::BLOCK_VERSION);
    common::writeBe16(footer, volume::FOOTER_SIZE_FIELD, volume::BLOCK_FOOTER_SIZE);
    common::writeBe32(footer, volume::FOOTER_PAYLOAD_SIZE, payloadSize);
    common::writeBe32(footer, volume::FOOTER_DIRECTORY_OFFSET, directoryOffset);
    common::writeBe32(footer, volume::FOOTER_DIRECTORY_CRC, crc32c(directory));
    common::writeBe32(footer, volume::FOOTER_PAYLOAD_CRC, payloadCrc);
    // Has to follow the writes above, since its CRC covers them. A later change to any footer
    // field needs this call again.
    setFooterIdentity(footer, identity);
    block.insert(block.end(), footer.begin(), footer.end());
    return block;
}

}  // namespace sfx::pack
