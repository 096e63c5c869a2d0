/*
 * Builds volumes from small source trees and checks their bytes against images worked out by hand.
 * A test writes files under tree_, then build() reads that tree into a plan, names the plan and
 * has writeVolume put the result into out_. The layout under test is the stub, a directory of
 * groups and records, the members back to back and a four-byte trailer. The append helpers compose
 * expected bytes, while memberOffsets() walks a finished directory so that tests can tell which
 * files share a member. Volumes that differ in name must have their name fields made equal before
 * they are compared whole.
 */
#include "pack/volume_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/packed_member.h"
#include "pack/source_tree.h"
#include "writer_fixture.h"
#include "support/scratch_directory.h"
#include "unpack/crc16.h"
#include "volume/self_name_field.h"

namespace fs = std::filesystem;
using sfx::pack::BuildStatus;
using sfx::pack::VolumePlan;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Parent directories are made on the way, so a test can name a nested file directly. The stream is
// a temporary that closes at the end of its statement, so the text is on file before the next call
// reads the tree. An existing file is replaced.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
// An empty name leaves a lone NUL, which is how the top-level group is named.
void appendName(Bytes& out, const std::string& name) {
    append(out, name);
    out.push_back(0);
}
// The high byte goes first and the cast keeps the low eight bits of each shift: 4 becomes 00 00 00
// 04.
void appendBe32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(v >> shift));
}

using sfx::testing::fakeStub;
using sfx::testing::readBytes;
// The stub leads the volume and keeps its length, so this offset finds the name field in a
// finished volume as well as in the stub.
constexpr std::size_t NAME_FIELD_AT = sfx::testing::FAKE_STUB_NAME_AT;

class VolumeWriterTest : public sfx::testing::WriterTest {
protected:
    // The name serves twice, as the plan's selfName and as the file name in out_. A tree that
    // cannot be read returns its own status and nothing is written. With the default empty encoder
    // the tests expect members stored as they are.
    BuildStatus build(const std::string& volumeName, const Bytes& stub = fakeStub(),
                      const sfx::pack::MemberEncoder& encoder = {}, unsigned threads = 1) {
        VolumePlan plan;
        BuildStatus read = sfx::pack::readSourceTree(tree_, plan);
        if (!read.ok) return read;
        plan.selfName = volumeName;
        return sfx::pack::writeVolume(stub, plan, out_ / volumeName, encoder, threads);
    }

};

TEST_F(VolumeWriterTest, LaysOutStubDirectoryMembersAndTrailer) {
    // The files are written out of name order, so the order expected below cannot come from the
    // order of creation.
    writeText(tree_ / "b.txt", "bee");
    writeText(tree_ / "a.txt", "a");
    writeText(tree_ / "zed" / "z.txt", "zz");
    writeText(tree_ / "sub" / "x.dat", "xxxx");
    writeText(tree_ / "sub" / "deep" / "y.dat", "");
    fs::create_directories(tree_ / "empty" / "none");  // no file: no group
    // The umask belongs to the whole process, so it is put back before the assertion, which could
    // leave the test early. With 027 masked out, 0777 becomes the 0750 expected below.
    mode_t mask = umask(027);
    BuildStatus status = build("VOL.EXE");
    umask(mask);
    ASSERT_TRUE(status.ok) << status.message;
    Bytes volume = readBytes(out_ / "VOL.EXE");
    EXPECT_EQ(fs::status(out_ / "VOL.EXE").permissions(), fs::perms(0750));

    // The stub first, its name field set to the volume's own name.
    Bytes stub = fakeStub();
    // The count is explicit because the literal holds NULs: seven characters and six NULs fill the
    // 13-byte field.
    std::copy_n("VOL.EXE\0\0\0\0\0\0", 13, stub.begin() + NAME_FIELD_AT);
    ASSERT_GT(volume.size(), stub.size());
    EXPECT_EQ(Bytes(volume.begin(), volume.begin() + stub.size()), stub);

    // The directory right behind it: the top-level group first, nested groups right
    // behind their parents, records in name order; members back to back from the
    // directory's end, the top-level group's last.
    // Each group: next offset, name and NUL, records of name, NUL and offset, terminator.
    const std::uint32_t directorySize = 8 + (2 + 1 + 10 + 10 + 1) + (2 + 5 + 10 + 1) + (2 + 10 + 10 + 1) +
                                        (2 + 5 + 10 + 1);
    // The directory takes 8 + 24 + 18 + 23 + 18 = 91 bytes, and the first member starts right
    // behind it.
    const std::uint32_t members = std::uint32_t(stub.size()) + directorySize;
    // Offsets count from the start of the volume, not of the directory. Each member adds an
    // eight-byte header to its data, so the empty Y.DAT still moves the next one on by 8.
    const std::uint32_t x = members, y = x + 8 + 4, z = y + 8, a = z + 8 + 2, b = a + 8 + 1;
    Bytes body;
    // A group's next offset counts from the directory's start, header included: 8 + 24 = 32 here,
    // then 50, 73 and 91.
    body.insert(body.end(), {0x00, 32});
    appendName(body, "");
    appendName(body, "A.TXT"), appendBe32(body, a);
    appendName(body, "B.TXT"), appendBe32(body, b);
    body.push_back(0);
    body.insert(body.end(), {0x00, 50});
    appendName(body, "SUB\\");
    appendName(body, "X.DAT"), appendBe32(body, x);
    body.push_back(0);
    body.insert(body.end(), {0x00, 73});
    appendName(body, "SUB\\DEEP\\");
    appendName(body, "Y.DAT"), appendBe32(body, y);
    body.push_back(0);
    // The last group has no successor, so its next offset is the directory's end. At 91 it fits
    // the low byte.
    body.insert(body.end(), {0x00, std::uint8_t(directorySize)});
    appendName(body, "ZED\\");
    appendName(body, "Z.TXT"), appendBe32(body, z);
    body.push_back(0);
    ASSERT_EQ(body.size() + 8, directorySize);
    // The checksum covers the groups alone, not the eight header bytes that carry it.
    std::uint16_t crc = sfx::unpack::updateCrc16(0, body.data(), body.size());
    Bytes directory = {'J', 'V', 'Q', 'A', 0x00, std::uint8_t(directorySize), std::uint8_t(crc >> 8),
                       std::uint8_t(crc)};
    directory.insert(directory.end(), body.begin(), body.end());
    EXPECT_EQ(Bytes(volume.begin() + stub.size(), volume.begin() + members), directory);

    Bytes tail;
    // Data in member order, not directory order; the sizes 4, 0, 2, 1 and 3 must agree with the
    // steps between x, y, z, a and b above.
    for (auto [size, data] : {std::pair{4u, "xxxx"}, {0u, ""}, {2u, "zz"}, {1u, "a"}, {3u, "bee"}}) {
        append(tail, "JVQ");
        tail.push_back(0);
        appendBe32(tail, size);
        append(tail, data);
    }
    appendBe32(tail, std::uint32_t(stub.size()));  // the trailer points at the directory
    EXPECT_EQ(Bytes(volume.begin() + members, volume.end()), tail);
}

TEST_F(VolumeWriterTest, TheSameTreeGivesTheSameVolume) {
    writeText(tree_ / "one.txt", "1");
    writeText(tree_ / "d" / "two.txt", "22");
    ASSERT_TRUE(build("A.EXE").ok);
    ASSERT_TRUE(build("B.EXE").ok);
    Bytes a = readBytes(out_ / "A.EXE");
    Bytes b = readBytes(out_ / "B.EXE");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[NAME_FIELD_AT], 'A');
    // Both names are one letter and .EXE, so a single byte evens them out.
    b[NAME_FIELD_AT] = 'A';  // the volumes differ in their own name alone
    EXPECT_EQ(a, b);
    ASSERT_TRUE(build("A.EXE").ok);  // over an existing volume
    EXPECT_EQ(readBytes(out_ / "A.EXE"), a);
}

TEST_F(VolumeWriterTest, AnEncodedMemberIsTakenOnlyWhenSmaller) {
    writeText(tree_ / "long.txt", std::string(100, 'x'));
    writeText(tree_ / "short.txt", "s");
    const Bytes packed = {'J', 'V', 'Q', 1, 'P'};
    // For LONG.TXT the 5 packed bytes beat 8 + 100 stored ones. For SHORT.TXT the encoder offers
    // 20 bytes against 8 + 1, so the stored form must win.
    auto encoder = [&](std::span<const std::uint8_t> data) {
        return std::optional<Bytes>(data.size() > 1 ? packed : Bytes(20, 'P'));
    };
    ASSERT_TRUE(build("VOL.EXE", fakeStub(), encoder).ok);
    Bytes volume = readBytes(out_ / "VOL.EXE");
    Bytes expected = packed;  // LONG.TXT packed, then SHORT.TXT stored
    expected.insert(expected.end(), {'J', 'V', 'Q', 0, 0, 0, 0, 1, 's'});
    // Counted back from the end, past the four-byte trailer, so the test need not know the
    // directory's size.
    std::size_t members = volume.size() - 4 - expected.size();
    EXPECT_EQ(Bytes(volume.begin() + members, volume.end() - 4), expected);
}

TEST_F(VolumeWriterTest, ErrorsLeaveNoVolumeBehind) {
    writeText(tree_ / "a.txt", "a");
    Bytes twoMarkers = fakeStub();
    Bytes again = fakeStub();
    twoMarkers.insert(twoMarkers.end(), again.begin(), again.end());
    struct Case {
        std::string volumeName;
        Bytes stub;
        std::string message;
    };
    // In order: a 16-character name for a 13-byte field, a stub without the marker, and two stubs
    // joined so that the marker occurs twice.
    const Case cases[] = {
        {"TOOLONGNAME1.EXE", fakeStub(), "does not fit"},
        {"VOL.EXE", Bytes(200, 0x90), "no name field"},
        {"VOL.EXE", twoMarkers, "more than once"},
    };
    for (const Case& c : cases) {
        BuildStatus status = build(c.volumeName, c.stub);
        EXPECT_FALSE(status.ok) << c.volumeName;
        EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    }

    // A file that changes between reading the tree and writing the volume.
    VolumePlan plan;
    // The plan is made by hand here because build() would read the tree afresh and see the new
    // length. The plan still holds the one byte of "a" when the file grows to ten.
    ASSERT_TRUE(sfx::pack::readSourceTree(tree_, plan).ok);
    plan.selfName = "VOL.EXE";
    writeText(tree_ / "a.txt", "longer now");
    BuildStatus status = sfx::pack::writeVolume(fakeStub(), plan, out_ / "VOL.EXE");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("a.txt"), std::string::npos) << status.message;

    // Too many records for a 16-bit directorySize.
    plan.groups[0].files.assign(65536 / 17 + 1, {"ABCDEFGH.TXT", tree_ / "a.txt", 10});
    // A record takes 12 + 1 + 4 = 17 bytes, so 65536 / 17 + 1 = 3856 of them come to 65552, over
    // the limit before headers are counted. The 10 matches the length of "longer now", so the
    // file's size is not what fails.
    status = sfx::pack::writeVolume(fakeStub(), plan, out_ / "VOL.EXE");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("65535"), std::string::npos) << status.message;

    // Checked once after all the failures, so a temporary left by one of them would show too.
    EXPECT_TRUE(fs::is_empty(out_));
}

// The memberOffset of each record, by name, from the directory behind the stub.
std::map<std::string, std::uint32_t> memberOffsets(const Bytes& volume, std::size_t directoryAt) {
    std::map<std::string, std::uint32_t> offsets;
    // Bytes 4 and 5 of the header hold the directory's size, high byte first; the groups begin at
    // byte 8.
    std::size_t end = directoryAt + (std::size_t(volume[directoryAt + 4]) << 8 | volume[directoryAt + 5]);
    std::size_t at = directoryAt + 8;
    while (at < end) {
        // Next offsets are relative to the directory, hence the added directoryAt. The last one
        // equals the directory's end and stops the outer loop.
        std::size_t groupEnd = directoryAt + (std::size_t(volume[at]) << 8 | volume[at + 1]);
        std::string group(reinterpret_cast<const char*>(&volume[at + 2]));
        at += 2 + group.size() + 1;
        // A zero where a name would begin ends the group's records. The walk relies on a
        // well-formed directory with its NULs in place.
        while (volume[at] != 0) {
            std::string name(reinterpret_cast<const char*>(&volume[at]));
            at += name.size() + 1;
            // The key joins group and name, as in SUB\X.DAT, so equal file names in different
            // groups stay apart.
            offsets[group + name] = std::uint32_t(volume[at]) << 24 | std::uint32_t(volume[at + 1]) << 16 |
                                    std::uint32_t(volume[at + 2]) << 8 | volume[at + 3];
            at += 4;
        }
        at = groupEnd;
    }
    return offsets;
}

TEST_F(VolumeWriterTest, FilesWithTheSameBytesShareOneMemberWhateverTheThreads) {
    std::string licence;
    for (int i = 0; licence.size() < 20000; ++i) licence += "clause " + std::to_string(i % 97) + " of the licence\n";
    for (const char* dir : {"a", "b", "b/c", "d"}) writeText(tree_ / dir / "licence.txt", licence);
    writeText(tree_ / "b" / "other.txt", licence + "and one line more\n");
    writeText(tree_ / "d" / "same.txt", "s");
    writeText(tree_ / "empty1.txt", "");
    writeText(tree_ / "empty2.txt", "");
    // Each file drops another 50 characters from the front, so the twenty differ in length from
    // one another and from the full text, and none may share a member.
    for (int i = 1; i <= 20; ++i) writeText(tree_ / "many" / ("f" + std::to_string(i) + ".txt"), licence.substr(i * 50));
    sfx::pack::MemberEncoder encoder = [](std::span<const std::uint8_t> data) {
        return sfx::pack::encodePackedMember(data);
    };
    ASSERT_TRUE(build("ONE.EXE", fakeStub(), encoder, 1).ok);
    ASSERT_TRUE(build("EIGHT.EXE", fakeStub(), encoder, 8).ok);
    Bytes one = readBytes(out_ / "ONE.EXE");
    Bytes eight = readBytes(out_ / "EIGHT.EXE");
    std::copy_n(one.begin() + NAME_FIELD_AT, 13, eight.begin() + NAME_FIELD_AT);  // the volumes' own names
    EXPECT_TRUE(one == eight);

    std::map<std::string, std::uint32_t> offsets = memberOffsets(one, fakeStub().size());
    // Four licences, OTHER.TXT, SAME.TXT, two empty files and twenty cut ones make 28.
    ASSERT_EQ(offsets.size(), 28u);
    EXPECT_EQ(offsets["A\\LICENCE.TXT"], offsets["B\\LICENCE.TXT"]);
    EXPECT_EQ(offsets["A\\LICENCE.TXT"], offsets["B\\C\\LICENCE.TXT"]);
    EXPECT_EQ(offsets["A\\LICENCE.TXT"], offsets["D\\LICENCE.TXT"]);
    EXPECT_NE(offsets["A\\LICENCE.TXT"], offsets["B\\OTHER.TXT"]);
    EXPECT_EQ(offsets["EMPTY1.TXT"], offsets["EMPTY2.TXT"]);
    std::set<std::uint32_t> distinct;
    for (const auto& [name, offset] : offsets) distinct.insert(offset);
    // Four equal licences save three members and two empty files save one, which leaves 24.
    EXPECT_EQ(distinct.size(), 28u - 3 - 1);
}

TEST_F(VolumeWriterTest, AFileTooLargeToPackIsStoredFromItsSourceAndSharedByItsBytes) {
    // Larger than a packed member holds: streamed, never given to the encoder, which
    // here would pack anything.
    constexpr std::size_t LARGE = sfx::pack::MAX_PACKED_DATA + 1;
    writeText(tree_ / "a.big", std::string(LARGE, 'x'));
    writeText(tree_ / "sub" / "b.big", std::string(LARGE, 'x'));
    writeText(tree_ / "c.big", std::string(LARGE - 1, 'x') + "y");  // one byte apart
    writeText(tree_ / "small.txt", "ss");
    const Bytes packed = {'J', 'V', 'Q', 1, 'P'};
    // The lambda only reads packed, so it keeps no state between calls that a different number of
    // threads could disturb.
    sfx::pack::MemberEncoder encoder = [&](std::span<const std::uint8_t> data) {
        EXPECT_LE(data.size(), sfx::pack::MAX_PACKED_DATA);
        return std::optional<Bytes>(packed);
    };
    ASSERT_TRUE(build("ONE.EXE", fakeStub(), encoder, 1).ok);
    ASSERT_TRUE(build("FOUR.EXE", fakeStub(), encoder, 4).ok);
    Bytes one = readBytes(out_ / "ONE.EXE");
    Bytes four = readBytes(out_ / "FOUR.EXE");
    std::copy_n(one.begin() + NAME_FIELD_AT, 13, four.begin() + NAME_FIELD_AT);
    EXPECT_TRUE(one == four);

    std::map<std::string, std::uint32_t> offsets = memberOffsets(one, fakeStub().size());
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_EQ(offsets["A.BIG"], offsets["SUB\\B.BIG"]);
    EXPECT_NE(offsets["A.BIG"], offsets["C.BIG"]);
    // 8 + 38 + 18 = 64 bytes; the 14 is SMALL.TXT's record, 9 + 1 + 4.
    const std::uint32_t directorySize = 8 + (2 + 1 + 10 + 10 + 14 + 1) + (2 + 5 + 10 + 1);
    // Three large files but two large members, as A.BIG and SUB\B.BIG share one. SMALL.TXT is
    // packed, since 5 bytes beat 8 + 2.
    EXPECT_EQ(one.size(), fakeStub().size() + directorySize + 2 * (8 + LARGE) + packed.size() + 4);
    // Each stored member: its header, then the file's bytes as they are.
    for (const char* name : {"A.BIG", "C.BIG"}) {
        const std::uint32_t at = offsets[name];
        Bytes header(one.begin() + at, one.begin() + at + 8);
        EXPECT_EQ(header, (Bytes{'J', 'V', 'Q', 0, 0x00, 0x7F, 0xFF, 0x02})) << name;
        // The last byte is left out of the count and checked by itself, being the one place where
        // the two members differ.
        EXPECT_EQ(std::count(one.begin() + at + 8, one.begin() + at + 8 + LARGE - 1, 'x'), LARGE - 1) << name;
        EXPECT_EQ(one[at + 8 + LARGE - 1], name[0] == 'A' ? 'x' : 'y');
    }
}

}  // namespace
