/*
 * Builds volumes and their parts as byte vectors, from single records up to a whole file. The raw
 * pieces write the offsets, sizes and CRCs they are given without checking them, which lets a test
 * make a volume that contradicts itself. buildVolume uses the same pieces but works out the
 * directory's size first, since the records hold offsets of members that lie behind the directory.
 */
#include "support/volume_fixture.h"

#include <algorithm>

#include "unpack/crc16.h"
#include "unpack/member_header.h"

namespace sfx::testing {

Bytes storedMember(const Bytes& data) {
    Bytes member(unpack::STORED_HEADER_SIZE);
    unpack::writeMemberHeader({unpack::METHOD_STORED, static_cast<std::uint32_t>(data.size())}, member);
    appendBytes(member, data);
    return member;
}

Bytes storedMember(std::string_view text) { return storedMember(Bytes(text.begin(), text.end())); }

void appendBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendText(Bytes& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

Bytes recordBytes(std::string_view name, std::uint32_t memberOffset) {
    Bytes out;
    appendText(out, name);
    out.push_back(0);
    appendBe32(out, memberOffset);
    return out;
}

Bytes groupBytes(std::uint16_t nextGroupOffset, std::string_view name,
                 const std::vector<RawRecord>& records) {
    Bytes out;
    appendBe16(out, nextGroupOffset);
    appendText(out, name);
    out.push_back(0);
    for (const RawRecord& record : records) appendBytes(out, recordBytes(record.name, record.memberOffset));
    // This NUL stands where the next record's name would begin and so ends the list. A group with
    // no name and no records is 2 + 1 + 1 = 4 bytes.
    out.push_back(0);
    return out;
}

std::uint16_t crc16(const Bytes& bytes) { return unpack::updateCrc16(0, bytes.data(), bytes.size()); }

Bytes directoryHeader(std::uint16_t directorySize, std::uint16_t directoryCrc) {
    Bytes out = {'J', 'V', 'Q', 'A'};
    appendBe16(out, directorySize);
    appendBe16(out, directoryCrc);
    return out;
}

Bytes directoryBytes(const Bytes& body) {
    // The 8 is the header: 4 bytes of magic, 2 of size, 2 of CRC. The field has 16 bits, so a body
    // of more than 65527 bytes does not fit it.
    return directoryBytes(body, static_cast<std::uint16_t>(8 + body.size()));
}

Bytes directoryBytes(const Bytes& body, std::uint16_t directorySize) {
    // The CRC covers the body alone, so a wrong directorySize leaves it correct.
    Bytes out = directoryHeader(directorySize, crc16(body));
    appendBytes(out, body);
    return out;
}

Bytes trailerBytes(std::uint32_t directoryOffset) {
    Bytes out;
    appendBe32(out, directoryOffset);
    return out;
}

std::uint32_t RawVolume::append(const Bytes& piece) {
    std::uint32_t at = size();
    appendBytes(bytes, piece);
    return at;
}

void RawVolume::place(std::uint32_t offset, const Bytes& piece) {
    // Growth only: 4 bytes placed at 70 in a 64-byte file make it 74 long, with 64 to 69 zero,
    // while a piece inside the file overwrites what is there.
    if (bytes.size() < offset + piece.size()) bytes.resize(offset + piece.size(), 0);
    std::copy(piece.begin(), piece.end(), bytes.begin() + offset);
}

BuiltVolume buildVolume(const Bytes& stub, const std::vector<FixtureGroup>& groups) {
    // The top-level group first, the others in the order given.
    std::vector<FixtureGroup> ordered;
    auto top = std::find_if(groups.begin(), groups.end(),
                            [](const FixtureGroup& g) { return g.name.empty(); });
    ordered.push_back(top == groups.end() ? FixtureGroup{} : *top);
    for (auto it = groups.begin(); it != groups.end(); ++it)
        if (it != top) ordered.push_back(*it);

    // Must count what groupBytes and recordBytes will write, or every member offset is off. An
    // empty top-level group and a group "SUB\" with the file "A.TXT" give 8 + 4 + (2 + 4 + 1 + 1)
    // + (5 + 1 + 4) = 30.
    std::size_t directorySize = 8;
    for (const FixtureGroup& group : ordered) {
        directorySize += 2 + group.name.size() + 1 + 1;
        for (const FixtureFile& file : group.files) directorySize += file.name.size() + 1 + 4;
    }

    BuiltVolume volume;
    volume.directoryOffset = static_cast<std::uint32_t>(stub.size());
    volume.directorySize = static_cast<std::uint16_t>(directorySize);

    // Members back to back behind the directory; the top-level group's come last.
    Bytes members;
    std::uint32_t memberBase = static_cast<std::uint32_t>(stub.size() + directorySize);
    auto placeMembers = [&](const FixtureGroup& group) {
        for (const FixtureFile& file : group.files) {
            // Two files of the same name in one group would share this entry, and both records
            // would point to the later member.
            volume.memberOffsets[group.name + file.name] =
                memberBase + static_cast<std::uint32_t>(members.size());
            appendBytes(members, file.member);
        }
    };
    for (std::size_t i = 1; i < ordered.size(); ++i) placeMembers(ordered[i]);
    placeMembers(ordered[0]);

    Bytes body;
    for (const FixtureGroup& group : ordered) {
        std::vector<RawRecord> records;
        for (const FixtureFile& file : group.files)
            records.push_back({file.name, volume.memberOffsets[group.name + file.name]});
        Bytes piece = groupBytes(0, group.name, records);
        // Offsets count from the start of the directory, hence the 8. The group is built with 0
        // and patched once its length is known; the last group's value equals directorySize.
        std::uint16_t next = static_cast<std::uint16_t>(8 + body.size() + piece.size());
        common::writeBe16(piece, 0, next);
        appendBytes(body, piece);
    }

    volume.bytes = stub;
    appendBytes(volume.bytes, directoryBytes(body));
    appendBytes(volume.bytes, members);
    appendBytes(volume.bytes, trailerBytes(volume.directoryOffset));
    return volume;
}

}  // namespace sfx::testing
