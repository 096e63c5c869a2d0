// The extension block's tables as sfx reads them, whatever they hold. The input is the
// payload's unpacked bytes; the target wraps them, stored or packed, into a sound block
// (right footer, right CRCs) behind a small volume of two records, so that every input
// reaches the table parser. Whatever the tables say: the block is read without a read
// outside its bytes, it is sound only when it describes exactly the directory's two
// records with their members' sizes, and the name and link rules give an answer for
// every path and target in it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "fuzz_check.h"
#include "pack/extension_writer.h"
#include "pack/packed_member.h"
#include "pack/stored_member.h"
#include "reader/directory_listing.h"
#include "reader/extension_block.h"
#include "reader/volume_file.h"
#include "volume/volume_layout.h"

namespace {

using namespace sfx;

// A stub of 16 bytes, a directory of the top-level group with A and B, their stored
// members, and `block` before the trailer.
std::vector<std::uint8_t> volumeWith(const std::vector<std::uint8_t>& payload, bool packed) {
    constexpr std::uint32_t STUB = 16;
    std::vector<std::uint8_t> directory(volume::DIRECTORY_HEADER_SIZE, 0);
    common::appendBe16(directory, 0);
    directory.push_back(0);
    const std::uint32_t membersAt = STUB + 8 + 2 + 1 + 2 * (2 + 4) + 1;
    const auto a = pack::storedMemberHeader(1), b = pack::storedMemberHeader(2);
    for (auto [name, offset] : {std::pair{'A', membersAt}, std::pair{'B', membersAt + 9}}) {
        directory.push_back(static_cast<std::uint8_t>(name));
        directory.push_back(0);
        common::appendBe32(directory, offset);
    }
    directory.push_back(0);
    common::writeBe16(directory, 8, static_cast<std::uint16_t>(directory.size()));
    volume::writeDirectoryHeader(directory, static_cast<std::uint16_t>(directory.size()), 0);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(STUB + directory.size() + 2 * 8 + 3 + payload.size() + 128);
    bytes.assign(STUB, 0x90);
    bytes.insert(bytes.end(), directory.begin(), directory.end());
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.push_back('a');
    bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.insert(bytes.end(), {'b', 'b'});
    pack::MemberEncoder encoder;
    if (packed) encoder = [](std::span<const std::uint8_t> data) { return pack::encodePackedMember(data); };
    const std::vector<std::uint8_t> block = pack::buildBlock(payload, encoder, directory, STUB, pack::SetIdentity{});
    bytes.insert(bytes.end(), block.begin(), block.end());
    const auto trailer = volume::trailerBytes(STUB);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::vector<std::uint8_t> payload(data + 1, data + size);
    reader::OpenedVolume opened = reader::openVolume(volumeWith(payload, data[0] & 1));
    FUZZ_CHECK(opened.status == reader::VolumeStatus::Ok);
    const reader::DirectoryListing listing = reader::listDirectory(opened.volume);
    FUZZ_CHECK(listing.groups.size() == 1 && listing.groups[0].files.size() == 2);
    const reader::ExtensionBlock block = reader::readExtensionBlock(opened.volume, listing);
    FUZZ_CHECK(block.status != reader::BlockStatus::Absent);
    if (!block.ok()) {
        FUZZ_CHECK(block.records.empty() && block.entries.empty() && !block.problem.empty());
        return 0;
    }
    FUZZ_CHECK(block.records.size() == 2);
    FUZZ_CHECK(block.records[0].unpackedSize == 1 && block.records[1].unpackedSize == 2);
    auto isLink = [&](const std::string& path) {
        for (const volume::TreeEntry& entry : block.entries)
            if (entry.kind == volume::EntryKind::SymbolicLink && entry.hostPath == path) return true;
        return false;
    };
    for (const volume::RecordMetadata& record : block.records) {
        FUZZ_CHECK(record.mtime.nanoseconds < 1000000000);
        // A path let through climbs nowhere and starts nowhere but below the destination.
        if (reader::isSafeHostPath(record.hostPath)) {
            const std::string path = "/" + record.hostPath + "/";
            FUZZ_CHECK(record.hostPath[0] != '/' && path.find("/../") == std::string::npos &&
                       path.find("/./") == std::string::npos && path.find("//") == std::string::npos);
        }
    }
    for (const volume::TreeEntry& entry : block.entries) {
        // A link that stays inside is relative: never absolute, never empty.
        if (entry.kind == volume::EntryKind::SymbolicLink && reader::linkStaysInside(entry.hostPath, entry.target, isLink))
            FUZZ_CHECK(!entry.target.empty() && entry.target[0] != '/');
    }
    return 0;
}
