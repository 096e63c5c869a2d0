#include "pack/set_writer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "pack/packed_member.h"
#include "pack/set_planner.h"
#include "pack/source_tree.h"
#include "platform/interrupt_cleanup.h"
#include "writer_fixture.h"
#include "support/scratch_directory.h"
#include "unpack/crc16.h"
#include "unpack/member_header.h"
#include "volume/directory_view.h"
#include "volume/name_index.h"
#include "volume/self_name_field.h"
#include "volume/volume_layout.h"

namespace fs = std::filesystem;
using sfx::pack::BuildStatus;
using sfx::pack::VolumePlan;
using Bytes = std::vector<std::uint8_t>;

namespace {

using sfx::testing::fakeStub;
using sfx::testing::readBytes;
constexpr std::size_t NAME_FIELD_AT = sfx::testing::FAKE_STUB_NAME_AT;

struct ReadVolume {
    std::vector<std::string> groups;               // in stored order
    std::map<std::string, std::string> files;      // group + name -> the stored data
    std::uint16_t directorySize = 0;
    bool directoryCrcRight = false;
};

// Walks a volume of stored members as the stub does, checking the builder's layout on
// the way: the directory right behind the stub, members back to back to the trailer.
ReadVolume readVolume(const Bytes& volume, std::size_t stubSize) {
    ReadVolume read;
    std::uint32_t directoryOffset = sfx::common::readBe32(volume, volume.size() - 4);
    EXPECT_EQ(directoryOffset, stubSize);
    std::span<const std::uint8_t> header(volume.data() + directoryOffset, 8);
    read.directorySize = sfx::volume::headerDirectorySize(header);
    std::span<const std::uint8_t> directory(volume.data() + directoryOffset, read.directorySize);
    read.directoryCrcRight = sfx::unpack::updateCrc16(0, directory.data() + 8, directory.size() - 8) ==
                             sfx::common::readBe16(header, 6);
    auto names = std::make_unique<sfx::volume::NameIndex>();
    names->build(directory, read.directorySize);
    sfx::volume::DirectoryView view(directory, read.directorySize, *names);
    std::uint64_t members = 0;
    std::set<std::uint32_t> memberOffsets;  // files with the same bytes share a member
    for (std::uint32_t at = 8; at != read.directorySize;) {
        auto group = view.groupAt(at);
        if (!group) {
            ADD_FAILURE() << "broken chain";
            break;
        }
        std::string groupName = reinterpret_cast<const char*>(group->groupName);
        read.groups.push_back(groupName);
        for (std::uint32_t r = group->firstRecordOffset; !*view.endsGroupAt(r);) {
            auto record = view.recordAt(r);
            sfx::unpack::MemberHeader member;
            EXPECT_TRUE(sfx::unpack::readMemberHeader(std::span(volume).subspan(record->memberOffset), member));
            const char* data = reinterpret_cast<const char*>(volume.data()) + record->memberOffset + 8;
            read.files[groupName + reinterpret_cast<const char*>(record->fileName)] =
                std::string(data, member.unpackedSize);
            if (memberOffsets.insert(record->memberOffset).second) members += 8 + member.unpackedSize;
            r = record->nextRecordOffset;
        }
        at = group->nextGroupOffset;
    }
    EXPECT_EQ(stubSize + read.directorySize + members + 4, volume.size());
    return read;
}

class SetWriterTest : public sfx::testing::WriterTest {
public:
    void SetUp() override {
        WriterTest::SetUp();
        ASSERT_TRUE(sfx::pack::hostStub(fakeStub(), stub_).ok);
    }
    void file(const fs::path& relative, std::size_t size, char fill) {
        fs::create_directories((tree_ / relative).parent_path());
        std::ofstream(tree_ / relative, std::ios::binary) << std::string(size, fill);
    }
    BuildStatus writeSet(std::uint64_t volumeSize, std::vector<fs::path>& volumes, const std::string& name = "ARCSET.EXE") {
        VolumePlan plan;
        BuildStatus read = sfx::pack::readSourceTree(tree_, plan);
        if (!read.ok) return read;
        return sfx::pack::writeSet(stub_, plan, out_ / name, volumeSize, {}, {}, volumes);
    }
    void smallAndLarge() {
        file("sm", 3000, 's');
        file("big/large.bin", 5000, 'L');
        file("big/larger.bin", 6000, 'L');
    }
    void tenFiles() {
        for (int i = 0; i < 10; ++i) file("f" + std::to_string(i), 3000, 'f');
    }
    // The size that a volume of the fake stub takes with these records and data.
    std::uint64_t volumeOf(std::uint64_t groupAndRecordBytes, std::uint64_t data) const {
        return stub_.bytes.size() + 8 + 4 + groupAndRecordBytes + data + 4;
    }

    sfx::pack::Stub stub_;
};

TEST_F(SetWriterTest, ATreeSplitOverThreeVolumesHoldsItAllOnce) {
    // Each member takes 8 + 1000 bytes; a volume of the fake stub holds two of them.
    file("a.txt", 1000, 'a');
    file("docs/b.txt", 1000, 'b');
    file("docs/c.txt", 1000, 'c');
    file("docs/sub/d.txt", 1000, 'd');
    file("e/f.txt", 1000, 'f');
    // The second volume, the largest, takes the limit exactly: DOCS\ (9 bytes) with
    // C.TXT (10), DOCS\SUB\ (13) with D.TXT (10).
    const std::uint64_t limit = volumeOf(9 + 10 + 13 + 10, 2 * 1008);
    std::vector<fs::path> volumes;
    BuildStatus status = writeSet(limit, volumes);
    ASSERT_TRUE(status.ok) << status.message;
    ASSERT_EQ(volumes, (std::vector<fs::path>{out_ / "ARCSET_1.EXE", out_ / "ARCSET_2.EXE", out_ / "ARCSET_3.EXE"}));

    const std::vector<std::vector<std::string>> groups = {{"", "DOCS\\"}, {"", "DOCS\\", "DOCS\\SUB\\"}, {"", "E\\"}};
    const std::vector<std::vector<std::string>> files = {
        {"A.TXT", "DOCS\\B.TXT"}, {"DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}, {"E\\F.TXT"}};
    std::map<std::string, std::string> all;
    Bytes firstStub;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        Bytes volume = readBytes(volumes[v]);
        EXPECT_LE(volume.size(), limit);
        // Every volume's stub is the stub with its own name in the field, nothing else.
        Bytes stub(volume.begin(), volume.begin() + stub_.bytes.size());
        std::string name = "ARCSET_" + std::to_string(v + 1) + ".EXE";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stub.data() + NAME_FIELD_AT)), name);
        std::fill_n(stub.begin() + NAME_FIELD_AT, 13, 0);
        if (v == 0) firstStub = stub;
        EXPECT_EQ(stub, firstStub) << name;

        ReadVolume read = readVolume(volume, stub_.bytes.size());
        EXPECT_TRUE(read.directoryCrcRight) << name;
        EXPECT_EQ(read.groups, groups[v]) << name;  // the top-level group always first
        std::vector<std::string> held;
        for (const auto& [path, data] : read.files) {
            held.push_back(path);
            EXPECT_TRUE(all.emplace(path, data).second) << path << " in two volumes";
        }
        EXPECT_EQ(held, files[v]) << name;
    }
    EXPECT_EQ(all.at("DOCS\\SUB\\D.TXT"), std::string(1000, 'd'));
    EXPECT_EQ(all.size(), 5u);

    // The same tree gives the same set, byte for byte.
    std::vector<Bytes> first;
    for (const fs::path& path : volumes) first.push_back(readBytes(path));
    volumes.clear();
    ASSERT_TRUE(writeSet(limit, volumes).ok);
    for (std::size_t v = 0; v < volumes.size(); ++v) EXPECT_EQ(readBytes(volumes[v]), first[v]);
}

TEST_F(SetWriterTest, FilesWithTheSameBytesShareAMemberWithinAVolumeOnly) {
    file("a.txt", 1000, 'x');
    file("b.txt", 1000, 'x');
    file("c.txt", 1000, 'y');
    file("d.txt", 1000, 'x');
    // Three records and two members fill the first volume: D.TXT's record does not fit.
    const std::uint64_t limit = volumeOf(3 * 10, 2 * 1008) + 5;
    std::vector<fs::path> volumes;
    BuildStatus status = writeSet(limit, volumes);
    ASSERT_TRUE(status.ok) << status.message;
    ASSERT_EQ(volumes.size(), 2u);
    Bytes first = readBytes(volumes[0]);
    ReadVolume one = readVolume(first, stub_.bytes.size());
    EXPECT_EQ(one.files.size(), 3u);
    EXPECT_EQ(one.files["B.TXT"], std::string(1000, 'x'));
    EXPECT_EQ(first.size(), limit - 5);
    // The second volume holds its own member for D.TXT: each volume stands alone.
    ReadVolume two = readVolume(readBytes(volumes[1]), stub_.bytes.size());
    EXPECT_EQ(two.files["D.TXT"], std::string(1000, 'x'));
}

TEST_F(SetWriterTest, LargeFilesAreCopiedFromTheirSourcesAndShareAMemberWithinAVolumeOnly) {
    // Too large for a packed member: streamed, each copied as its volume is written.
    constexpr std::size_t LARGE = sfx::pack::MAX_PACKED_DATA + 1;
    for (const char* name : {"a.big", "b.big", "c.big", "d.big"}) file(name, LARGE, 'x');
    {
        std::fstream c(tree_ / "c.big", std::ios::in | std::ios::out | std::ios::binary);
        c.seekp(LARGE - 1);
        c.put('y');
    }
    const std::uint64_t limit = volumeOf(3 * 10, 2 * (8 + LARGE)) + 5;
    std::vector<fs::path> volumes;
    BuildStatus status = writeSet(limit, volumes);
    ASSERT_TRUE(status.ok) << status.message;
    ASSERT_EQ(volumes.size(), 2u);
    Bytes first = readBytes(volumes[0]);
    EXPECT_EQ(first.size(), limit - 5);
    ReadVolume one = readVolume(first, stub_.bytes.size());
    EXPECT_EQ(one.files.size(), 3u);
    EXPECT_TRUE(one.files["B.BIG"] == std::string(LARGE, 'x'));
    EXPECT_TRUE(one.files["C.BIG"] == std::string(LARGE - 1, 'x') + "y");
    ReadVolume two = readVolume(readBytes(volumes[1]), stub_.bytes.size());
    EXPECT_TRUE(two.files["D.BIG"] == std::string(LARGE, 'x'));
}

TEST_F(SetWriterTest, ALargeFileThatChangesBeforeItsCopyFailsTheSet) {
    // Its first pass is done once its member is planned; the copy comes as its volume
    // is written. A byte rewritten in between, its mtime put back, is still found.
    constexpr std::size_t LARGE = sfx::pack::MAX_PACKED_DATA + 1;
    file("a.big", LARGE, 'x');
    file("b.txt", 10, 'b');
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(tree_, plan).ok);
    sfx::pack::BuildObserver observer;
    observer.memberReady = [&](const sfx::pack::MemberEvent& event) {
        if (event.file.fileName != "A.BIG") return;
        const fs::file_time_type mtime = fs::last_write_time(tree_ / "a.big");
        {
            std::fstream a(tree_ / "a.big", std::ios::in | std::ios::out | std::ios::binary);
            a.seekp(LARGE / 2);
            a.put('z');
        }
        fs::last_write_time(tree_ / "a.big", mtime);
    };
    std::vector<fs::path> volumes;
    BuildStatus status = sfx::pack::writeSet(stub_, plan, out_ / "ARCSET.EXE", 1 << 30, {}, observer, volumes);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("a.big' changed while the volume was being built"), std::string::npos)
        << status.message;
    EXPECT_TRUE(volumes.empty());
    EXPECT_TRUE(fs::is_empty(out_)) << "a volume of the set was left";
}

TEST_F(SetWriterTest, ADirectoryThatWouldPass65535BytesGoesOnInTheNextVolume) {
    // 6,000 records of 17 bytes (F0000000.TXT, NUL, offset) in one group pass 65,535.
    for (int i = 0; i < 6000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/F%07d.TXT", i);
        file(name, 0, 'x');
    }
    std::vector<fs::path> volumes;
    BuildStatus status = writeSet(sfx::pack::parseVolumeSize("100M").value(), volumes);
    ASSERT_TRUE(status.ok) << status.message;
    ASSERT_EQ(volumes.size(), 2u);
    std::size_t files = 0;
    for (const fs::path& path : volumes) {
        ReadVolume read = readVolume(readBytes(path), stub_.bytes.size());
        EXPECT_EQ(read.groups, (std::vector<std::string>{"", "MANY\\"}));
        files += read.files.size();
    }
    EXPECT_EQ(files, 6000u);
    // 8 + 4 + (2 + 5 + 1 + 1) + n * 17 <= 65,535 holds for n up to 3,853.
    EXPECT_EQ(readVolume(readBytes(volumes[0]), stub_.bytes.size()).files.size(), 3853u);

    // One volume cannot hold it: a clear error, and no volume.
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(tree_, plan).ok);
    plan.selfName = "ONE.EXE";
    status = sfx::pack::writeVolume(stub_, plan, out_ / "ONE.EXE", {});
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("65535"), std::string::npos) << status.message;
    EXPECT_NE(status.message.find("--volume-size"), std::string::npos) << status.message;
    EXPECT_FALSE(fs::exists(out_ / "ONE.EXE"));
}

TEST_F(SetWriterTest, FailuresLeaveNoVolumeOfTheSet) {
    struct Case {
        const char* what;
        void (SetWriterTest::*make)();
        std::string name;
        std::uint64_t volumeSize;
        std::vector<std::string> message;
    };
    // A volume of one top-level file of 3,000 bytes under a two-character name.
    const std::uint64_t oneFile = volumeOf(2 + 1 + 4, 8 + 3000);
    const Case cases[] = {
        // The small file fills a volume; the large ones fit none, and both are named.
        {"files larger than a volume", &SetWriterTest::smallAndLarge, "SET.EXE", oneFile,
         {"big/large.bin", "big/larger.bin"}},
        {"no room beside the stub", &SetWriterTest::smallAndLarge, "SET.EXE", stub_.bytes.size() + 10, {"no room"}},
        // One file a volume: the tenth's name, ABCDEFGHIJ_10, does not fit the field.
        {"a name that outgrows the field", &SetWriterTest::tenFiles, "ABCDEFGHIJ", oneFile, {"ABCDEFGHIJ_10"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(tree_);
        (this->*c.make)();
        std::vector<fs::path> volumes;
        BuildStatus status = writeSet(c.volumeSize, volumes, c.name);
        EXPECT_FALSE(status.ok) << c.what;
        for (const std::string& text : c.message)
            EXPECT_NE(status.message.find(text), std::string::npos) << c.what << ": " << status.message;
        EXPECT_TRUE(fs::is_empty(out_)) << c.what;
    }
}

TEST_F(SetWriterTest, NamesThatTheSetMayNeedAreCheckedBeforeAnyFileIsPacked) {
    // One file a volume: ten volumes, the tenth's name, ABCDEFGHIJ_10.EXE, past the
    // field; with nine, the longest is ABCDEFGHIJ_9, which fits.
    tenFiles();
    const std::uint64_t oneFile = volumeOf(2 + 1 + 4, 8 + 3000);
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(tree_, plan).ok);
    std::size_t started = 0;
    sfx::pack::BuildObserver observer;
    observer.fileStarted = [&](const sfx::pack::PlannedGroup&, const sfx::pack::PlannedFile&) { ++started; };
    std::vector<fs::path> volumes;
    BuildStatus status = sfx::pack::writeSet(stub_, plan, out_ / "ABCDEFGHIJ", oneFile, {}, observer, volumes);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(started, 0u) << "refused only after packing";
    for (const char* text : {"up to 10 volumes", "ABCDEFGHIJ_10", "at most 9 characters", "--volume-size"})
        EXPECT_NE(status.message.find(text), std::string::npos) << text << " in " << status.message;
    EXPECT_TRUE(fs::is_empty(out_));
    fs::remove(tree_ / "f9");
    ASSERT_TRUE(writeSet(oneFile, volumes, "ABCDEFGHIJ").ok);
    EXPECT_EQ(volumes.size(), 9u);
}

TEST_F(SetWriterTest, ASetStandsWholeOrNotAtAll) {
    tenFiles();
    const std::uint64_t oneFile = volumeOf(2 + 1 + 4, 8 + 3000);
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(tree_, plan).ok);
    auto leftInOut = [&] {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out_)) left.push_back(entry.path().filename().string());
        return left;
    };
    // A signal that lands when the first volume is in place and the rest are not: the
    // first goes too, with the others' temporaries.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                sfx::platform::removeOnInterrupt();
                sfx::pack::BuildObserver observer;
                observer.volumeWritten = [&](const sfx::pack::VolumeEvent&) { raise(signalNumber); };
                std::vector<fs::path> volumes;
                sfx::pack::writeSet(stub_, plan, out_ / "SET.EXE", oneFile, {}, observer, volumes);
                std::exit(0);
            },
            ::testing::ExitedWithCode(128 + signalNumber), "");
        EXPECT_EQ(leftInOut(), std::vector<std::string>{}) << "signal " << signalNumber;
    }
    // A rename that fails part way (a directory stands at the fourth volume's name):
    // the three in place already are removed.
    fs::create_directories(out_ / "SET_4.EXE" / "in the way");
    std::vector<fs::path> volumes;
    BuildStatus status = sfx::pack::writeSet(stub_, plan, out_ / "SET.EXE", oneFile, {}, {}, volumes);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("SET_4.EXE"), std::string::npos) << status.message;
    EXPECT_EQ(leftInOut(), std::vector<std::string>{"SET_4.EXE"});
}

}  // namespace
