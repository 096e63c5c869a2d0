// Volumes read whole from memory and from disk: what the reader finds in valid ones,
// and the status it gives for each way a volume can be cut, damaged or hostile.
#include "reader/volume_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pack/packed_member.h"
#include "reader/directory_listing.h"
#include "support/scratch_directory.h"
#include "support/volume_fixture.h"

namespace sfx::reader {
namespace {

using testing::Bytes;

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A failed read is recorded without stopping the test, and the bytes returned are then still the
// zeros they started as.
Bytes memberData(const VolumeFile& volume, const MemberAt& member) {
    Bytes data(member.dataSize);
    EXPECT_TRUE(volume.readAt(member.dataOffset, data));
    return data;
}

TEST(VolumeFile, ReadsTheDirectoryAndEveryMemberOfAValidVolume) {
    // 2007 bytes in all: a long run that packs well, and an end that differs from it, so a stream
    // broken off early cannot give the same text.
    const Bytes text = textBytes(std::string(2000, 'x') + "the end");
    const Bytes packed = pack::encodePackedMember(text).value();
    // The stub is 100 bytes long and the directory follows it at once, which is why
    // directoryOffset is expected to be 100.
    const testing::BuiltVolume built = testing::buildVolume(
        Bytes(100, 0x4D), {{"", {{"A.TXT", testing::storedMember("alpha")}, {"EMPTY", testing::storedMember("")}}},
                           {"SUB\\", {{"P.TXT", packed}}}});

    OpenedVolume opened = openVolume(built.bytes);
    ASSERT_EQ(opened.status, VolumeStatus::Ok);
    const VolumeFile& volume = opened.volume;
    EXPECT_EQ(volume.directoryOffset(), 100u);
    EXPECT_EQ(volume.directorySize(), built.directorySize);
    const std::span<const std::uint8_t> directory = volume.directory();
    // The span from directory() starts at the directory's 8-byte header, and the checksum covers
    // only the body behind it, so the first 8 bytes are left out here.
    EXPECT_EQ(volume.directoryCrc(), testing::crc16(Bytes(directory.begin() + 8, directory.end())));

    DirectoryListing listing = listDirectory(volume);
    EXPECT_EQ(listing.end, volume::WalkEnd::Complete);
    ASSERT_EQ(listing.groups.size(), 2u);
    EXPECT_EQ(listing.groups[0].groupName, "");
    EXPECT_EQ(listing.groups[1].groupName, "SUB\\");
    ASSERT_EQ(listing.groups[0].files.size(), 2u);
    ASSERT_EQ(listing.groups[1].files.size(), 1u);
    EXPECT_EQ(listing.groups[0].files[1].fileName, "EMPTY");
    // The fixture keys its offsets by group name and file name joined, such as "SUB\\P.TXT". The
    // group with the empty name gives a bare "A.TXT".
    for (const ListedGroup& group : listing.groups)
        for (const ListedFile& file : group.files)
            EXPECT_EQ(file.memberOffset, built.memberOffsets.at(group.groupName + file.fileName)) << file.fileName;

    MemberAt stored = volume.memberAt(built.memberOffsets.at("A.TXT"));
    ASSERT_EQ(stored.status, MemberStatus::Ok);
    EXPECT_EQ(stored.header.method, 0);
    EXPECT_EQ(stored.headerSize, 8u);
    EXPECT_EQ(stored.header.unpackedSize, 5u);
    EXPECT_EQ(memberData(volume, stored), textBytes("alpha"));
    // A member without content still has its header, so its data size is 0 and the lookup does not
    // fail.
    EXPECT_EQ(volume.memberAt(built.memberOffsets.at("EMPTY")).dataSize, 0u);

    MemberAt member = volume.memberAt(built.memberOffsets.at("SUB\\P.TXT"));
    ASSERT_EQ(member.status, MemberStatus::Ok);
    EXPECT_EQ(member.header.method, 1);
    EXPECT_EQ(member.headerSize, 18u);
    EXPECT_EQ(member.header.unpackedSize, text.size());
    // packedSize counts the stream alone. The 18 header bytes that encodePackedMember puts in
    // front are not part of it.
    EXPECT_EQ(member.header.packedSize, packed.size() - 18);
    EXPECT_EQ(memberData(volume, member), Bytes(packed.begin() + 18, packed.end()));
    // The two checksums cover different bytes: unpackedCrc the text before packing, packedCrc the
    // stream as it lies in the volume.
    EXPECT_EQ(member.header.unpackedCrc, testing::crc16(text));
    EXPECT_EQ(member.header.packedCrc, testing::crc16(memberData(volume, member)));
    EXPECT_GE(member.header.chunkCount, 1);
}

struct OpenCase {
    const char* name;
    Bytes file;
    VolumeStatus status;
};

TEST(VolumeFile, EachWayAVolumeFailsToOpenHasItsStatus) {
    // append gives back the offset at which it placed the bytes, and the trailer must hold just
    // that offset, so the directory goes in first.
    auto withDirectory = [](const Bytes& directory) {
        testing::RawVolume volume;
        volume.appendTrailer(volume.append(directory));
        return volume.bytes;
    };
    auto pointingAt = [](std::uint32_t directoryOffset) {
        testing::RawVolume volume;
        volume.appendTrailer(directoryOffset);
        return volume.bytes;
    };
    // Only the fourth byte is changed, so a check that compared just the first three would let
    // this directory through.
    Bytes badMagic = testing::directoryBytes({});
    badMagic[3] = 'B';
    // 64 bytes of stub, then the trailer: a header at 60 holds the trailer's bytes, one
    // at 61 would end past the file.
    // The directory behind its members, as the trailer alone finds it.
    testing::RawVolume behind;
    // The stored member is 8 header bytes and 1 data byte at 64, so the directory starts at 73 and
    // no longer right behind the stub.
    behind.append(testing::storedMember("m"));
    behind.appendTrailer(behind.append(testing::directoryBytes(testing::groupBytes(12, "", {}))));

    // directorySize counts the directory's own 8 header bytes, so 8 is an empty directory and the
    // smallest valid value, while 5 and 0 are too small. With 400 the directory would end at 464
    // in a file of 76 bytes. The largest offset guards against wrapping: 0xFFFFFFFF + 8 is 7 in 32
    // bits, which would look like a place inside the file.
    const OpenCase cases[] = {
        {"an empty file", {}, VolumeStatus::NoTrailer},
        {"a file shorter than a trailer", {0, 0, 0}, VolumeStatus::NoTrailer},
        {"a trailer alone, pointing at itself", {0, 0, 0, 0}, VolumeStatus::HeaderPastEnd},
        {"a trailer past the end of the file", pointingAt(5000), VolumeStatus::HeaderPastEnd},
        {"a trailer at the largest offset", pointingAt(0xFFFFFFFF), VolumeStatus::HeaderPastEnd},
        {"a header over the trailer's bytes", pointingAt(60), VolumeStatus::BadMagic},
        {"a header cut by the file's end", pointingAt(61), VolumeStatus::HeaderPastEnd},
        {"a bad magic", withDirectory(badMagic), VolumeStatus::BadMagic},
        {"directorySize 5", withDirectory(testing::directoryBytes({}, 5)), VolumeStatus::DirectoryTooSmall},
        {"directorySize 0", withDirectory(testing::directoryBytes({}, 0)), VolumeStatus::DirectoryTooSmall},
        {"a body past the end of the file", withDirectory(testing::directoryBytes({}, 400)),
         VolumeStatus::DirectoryPastEnd},
        {"directorySize 8", withDirectory(testing::directoryBytes({})), VolumeStatus::Ok},
        {"a directory behind its members", behind.bytes, VolumeStatus::Ok},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openVolume(c.file).status, c.status);
    }
}

struct MemberCase {
    const char* name;
    Bytes member;  // the file's last bytes before the trailer
    MemberStatus status;
};

TEST(VolumeFile, AMemberIsCheckedAgainstTheEndOfTheFile) {
    // The stub, an empty directory at 64, the member, the trailer.
    auto volumeEndingWith = [](const Bytes& member) {
        // The directory is the first thing appended behind the 64-byte stub, so the trailer can
        // name 64 outright. Being empty, it takes 8 bytes and leaves the member at 72.
        testing::RawVolume volume;
        volume.append(testing::directoryBytes({}));
        volume.append(member);
        volume.appendTrailer(64);
        return volume.bytes;
    };
    Bytes unknownMethod = testing::storedMember("x");
    // Byte 3 of a member header is the method. The reader knows 0 for stored and 1 for packed, and
    // 2 must be refused.
    unknownMethod[3] = 2;
    Bytes storedLong = testing::storedMember("");
    // The size is big-endian in bytes 4 to 7, so byte 7 is its lowest. The data would run from 80
    // to 280, but the file ends at 84.
    storedLong[7] = 200;  // unpackedSize 200, and only the trailer's 4 bytes behind it
    Bytes packed = pack::encodePackedMember(textBytes("some text, some text")).value();
    Bytes packedLong = packed;
    // Five bytes are one more than the trailer's four can make up for, so the stream passes the
    // end of the file even with the trailer counted in.
    packedLong.resize(packedLong.size() - 5);
    Bytes packedCut = packed;
    // The 8 bytes kept would be enough for a stored header, so the cut shows only when the longer
    // packed header is wanted.
    packedCut.resize(8);  // with the trailer, 12 of its 18 header bytes

    const MemberCase cases[] = {
        {"a stored member", testing::storedMember("good"), MemberStatus::Ok},
        {"a packed member", packed, MemberStatus::Ok},
        {"a bad magic", {'J', 'V', 'X', 0, 0, 0, 0, 1, 'x'}, MemberStatus::BadHeader},
        {"an unknown method", unknownMethod, MemberStatus::BadHeader},
        {"stored bytes past the end", storedLong, MemberStatus::DataPastEnd},
        {"a packed stream past the end", packedLong, MemberStatus::DataPastEnd},
        {"a packed header cut by the end", packedCut, MemberStatus::HeaderPastEnd},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedVolume opened = openVolume(volumeEndingWith(c.member));
        ASSERT_EQ(opened.status, VolumeStatus::Ok);
        // 64 bytes of stub and 8 of empty directory put the member at 72 in every case.
        MemberAt member = opened.volume.memberAt(64 + 8);
        EXPECT_EQ(member.status, c.status);
        if (c.status == MemberStatus::Ok) {
            // The member is the last thing before the 4-byte trailer, so a right size makes it end
            // exactly where the trailer starts.
            EXPECT_EQ(member.end(), opened.volume.size() - 4);
        }
        // Read together, headers at every offset, in no order, some twice and some past
        // the end, are found as one by one.
        std::vector<std::uint32_t> offsets;
        const std::uint32_t size = static_cast<std::uint32_t>(opened.volume.size());
        // The test compares before it decrements, so the offsets run from size + 1 down to 0 and
        // the unsigned counter still stops after 0. Falling order makes membersAt cope with
        // offsets that are not sorted.
        for (std::uint32_t offset = size + 2; offset-- > 0;) offsets.push_back(offset);
        for (std::uint32_t offset : {64u + 8, 0xFFFFFFFFu, 3u}) offsets.push_back(offset);
        const std::vector<MemberAt> together = opened.volume.membersAt(offsets);
        // The loop below indexes both vectors, so a differing count has to end the test here.
        ASSERT_EQ(together.size(), offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            // Results are matched by position: entry i answers offsets[i], whatever order the
            // headers were read in.
            const MemberAt alone = opened.volume.memberAt(offsets[i]);
            EXPECT_EQ(together[i].status, alone.status) << offsets[i];
            EXPECT_EQ(together[i].headerSize, alone.headerSize) << offsets[i];
            EXPECT_EQ(together[i].dataOffset, alone.dataOffset) << offsets[i];
            EXPECT_EQ(together[i].dataSize, alone.dataSize) << offsets[i];
            EXPECT_EQ(together[i].header.unpackedSize, alone.header.unpackedSize) << offsets[i];
            EXPECT_EQ(together[i].header.unpackedCrc, alone.header.unpackedCrc) << offsets[i];
        }
    }

    // With no member the file is 76 bytes. A header at size - 7 would end at 77, one byte too far,
    // and 0xFFFFFFFF + 8 would wrap to 7 in 32-bit arithmetic.
    OpenedVolume opened = openVolume(volumeEndingWith({}));
    const std::uint32_t size = static_cast<std::uint32_t>(opened.volume.size());
    for (std::uint32_t offset : {size - 7, size, 0xFFFFFFF0u, 0xFFFFFFFFu})
        EXPECT_EQ(opened.volume.memberAt(offset).status, MemberStatus::HeaderPastEnd) << offset;
}

TEST(VolumeFile, AListingSaysWhereTheWalkBroke) {
    testing::RawVolume loop;
    // The group at 8 leads to 18, which leads back to 8.
    Bytes body = testing::groupBytes(18, "", {{"A", 0}});
    // Offsets inside the directory count from its start, header included. The first group lies at
    // 8 and takes 10 bytes, so this one begins at 18.
    testing::appendBytes(body, testing::groupBytes(8, "S\\", {{"B", 0}}));
    loop.appendTrailer(loop.append(testing::directoryBytes(body)));
    // The opened volume is a temporary that is gone after this statement, so the checks below use
    // only what the listing itself holds.
    DirectoryListing looped = listDirectory(openVolume(loop.bytes).volume);
    EXPECT_EQ(looped.end, volume::WalkEnd::Revisited);
    // Both groups are kept although the walk ended badly. It stops on coming back to 8 and does
    // not list that group again.
    ASSERT_EQ(looped.groups.size(), 2u) << "each group once";
    EXPECT_EQ(looped.groups[1].files.at(0).fileName, "B");

    testing::RawVolume cut;
    Bytes cutBody = testing::groupBytes(0, "", {{"A", 0}});
    cutBody.resize(cutBody.size() - 3);  // the memberOffset runs past directorySize
    cut.appendTrailer(cut.append(testing::directoryBytes(cutBody)));
    DirectoryListing overrun = listDirectory(openVolume(cut.bytes).volume);
    EXPECT_EQ(overrun.end, volume::WalkEnd::PastDirectory);
    // The group was read before the walk broke and stays in the listing, while the file entry cut
    // in its middle is dropped whole.
    ASSERT_EQ(overrun.groups.size(), 1u);
    EXPECT_TRUE(overrun.groups[0].files.empty());
}

TEST(VolumeFile, ReadsAFileByOffsetAndRefusesWhatIsNoFile) {
    testing::ScratchDirectory scratch("reader");
    // With an empty path the volume would be written to the working directory instead, so the test
    // stops first.
    ASSERT_FALSE(scratch.path().empty());
    const testing::BuiltVolume built = testing::buildVolume(Bytes(16), {{"", {{"A", testing::storedMember("a")}}}});
    const std::filesystem::path path = scratch.path() / "VOL.EXE";
    // The stream is a temporary, closed at the end of the statement, so all bytes have left its
    // buffer before the volume is opened.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(built.bytes.data()),
                                                static_cast<std::streamsize>(built.bytes.size()));

    OpenedVolume opened = openVolumeFile(path);
    ASSERT_EQ(opened.status, VolumeStatus::Ok);
    Bytes whole(opened.volume.size());
    ASSERT_TRUE(opened.volume.readAt(0, whole));
    EXPECT_EQ(whole, built.bytes);
    // The buffer is as long as the file, so starting at 1 asks for one byte too many. Such a read
    // must be refused, not shortened.
    EXPECT_FALSE(opened.volume.readAt(1, whole)) << "a read past the end";
    // This read comes after the refused one and shows that a refusal leaves the volume usable.
    EXPECT_EQ(memberData(opened.volume, opened.volume.memberAt(built.memberOffsets.at("A"))), textBytes("a"));
    // A missing file fails on opening. A directory can be opened on Linux and fails only when
    // read, so both ways have to end in Unreadable with a reason.
    for (const std::filesystem::path& bad : {scratch.path() / "MISSING.EXE", scratch.path()}) {
        OpenedVolume refused = openVolumeFile(bad);
        EXPECT_EQ(refused.status, VolumeStatus::Unreadable);
        EXPECT_FALSE(refused.reason.empty());
    }
}

}  // namespace
}  // namespace sfx::reader
