// The DOS stub under DOSBox against the host stub, which is verified: the same volume
// behind each stub, the same command tail, and both must give the same files, the
// same console bytes and the same exit code. Only the banner's notice differs (each
// stub names its edition), so the report lines behind it are compared.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/packed_member.h"
#include "stub_runs.h"
#include "support/scratch_directory.h"
#include "support/shared_files.h"
#include "support/volume_fixture.h"
#include "unpack/stream_writer.h"
#include "volume/self_name_field.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

const std::string DOS_BANNER = "VOSKETT SFX 2.15 Self-extracting volume, DOS edition\r\n\n";

Bytes textOf(std::size_t size, int seed) {
    Bytes text;
    for (int i = 0; text.size() < size; ++i) {
        std::string line = "line " + std::to_string((i * 7919 + seed) % 1000) + " of a text that packs\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size);
    return text;
}

Bytes noiseOf(std::size_t size) {
    Bytes noise(size);
    std::uint32_t seed = 7;
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    return noise;
}

Bytes packedOf(const Bytes& data) {
    std::optional<Bytes> member = pack::encodePackedMember(data);
    EXPECT_TRUE(member.has_value());
    return member.value_or(Bytes{});
}

// Stored and packed members, nested groups, a packed member that needs refills and
// flushes, and a stored one larger than the input window.
Bytes treeVolume(const Bytes& stub) {
    return buildVolume(stub, {
        {"", {{"A.TXT", packedOf(textOf(3000, 1))}, {"B.DOC", storedMember("a document")},
              {"README", storedMember("no extension")}, {"EMPTY.TXT", storedMember("")}}},
        {"SUB\\", {{"X.TXT", packedOf(textOf(200000, 2))}, {"Y.DAT", storedMember(noiseOf(70000))}}},
        {"SUB\\DEEP\\", {{"Z.TXT", packedOf(textOf(500, 3))}}},
        {"OTHER\\", {{"W.TXT", storedMember("other")}}},
    }).bytes;
}

// Five files of which the third fails: its packed stream is damaged.
Bytes damagedVolume(const Bytes& stub) {
    Bytes damaged = packedOf(textOf(40000, 4));
    damaged[damaged.size() / 2] ^= 0x5A;
    return buildVolume(stub, {
        {"", {{"F1.TXT", storedMember("one")}, {"F2.TXT", packedOf(textOf(9000, 5))}, {"F3.TXT", damaged},
              {"F4.TXT", storedMember("four")}, {"F5.TXT", packedOf(textOf(100, 6))}}},
    }).bytes;
}

const char* const INTEROP_MEMBERS[] = {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"};

Bytes interopVolume(const Bytes& stub) {
    FixtureGroup top{"", {}};
    for (const char* name : INTEROP_MEMBERS) {
        std::string file = name;
        for (char& ch : file) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Bytes member = readSharedFile("interop/" + std::string(name) + ".jvq");
        EXPECT_FALSE(member.empty()) << name;
        top.files.push_back({file + ".OUT", member});
    }
    return buildVolume(stub, {top}).bytes;
}

// Hand-made packed streams that break the decoder's limits, each ending where the
// damage is found with what was decoded before it on disk; and a chunk that ends
// exactly at the output window's end, valid, and one that goes on past it.
Bytes damagedStreamsVolume(const Bytes& stub) {
    const CodeTable full = fullTable();
    auto stream = [](const std::function<void(StreamWriter&)>& write) {
        StreamWriter w;
        w.bits(0, 2);
        write(w);
        return w.bytes;
    };
    const Bytes abc = {'a', 'b', 'c'};
    // No table has been sent yet in this run: every code misses.
    Bytes noTable = stream([](StreamWriter& w) { chunkHeader(w, nullptr, nullptr, nullptr, 1); w.bits(0, 16); });
    Bytes valid = stream([&](StreamWriter& w) {
        chunkHeader(w, &full, &full, &full, 2);
        literalRun(w, full, textOf(20000, 8));
        match(w, full, full, 9999, 500);
        literalRun(w, full, abc);
    });
    Bytes validBytes = textOf(20000, 8);
    for (int i = 0; i < 502; ++i) validBytes.push_back(validBytes[validBytes.size() - 10000]);
    validBytes.insert(validBytes.end(), abc.begin(), abc.end());
    Bytes seventeen = stream([](StreamWriter& w) { w.bits(17, 5); w.bits(0, 16); });
    Bytes noRuns = stream([&](StreamWriter& w) { chunkHeader(w, &full, &full, &full, 0); });
    Bytes miss = stream([&](StreamWriter& w) {
        CodeTable threes({0, 0, 1}), zeros({1});
        chunkHeader(w, &threes, &zeros, &zeros, 2);
        w.bits(0, 1);  // symbol 2 and its bit: a run of 3
        w.bits(1, 1);
        w.literals(abc.data(), abc.size());
        w.bits(1, 1);  // no distance code starts with a 1
    });
    Bytes far = stream([&](StreamWriter& w) {
        chunkHeader(w, &full, &full, &full, 2);
        literalRun(w, full, {'a', 'b'});
        match(w, full, full, 5, 0);
        literalRun(w, full, {});
    });
    // A run of 1,000 with 6 bytes behind it copies the cleared window behind the data,
    // not the bytes that the member before left there; what follows decodes from zeros.
    Bytes reach = stream([&](StreamWriter& w) {
        chunkHeader(w, &full, &full, &full, 3);
        writeValue(w, full, 1000);
        w.literals(abc.data(), abc.size());
        w.literals(abc.data(), abc.size());
    });
    // 1 + 32,769 + 32,766 bytes: the output window to its last byte.
    auto fillWindow = [&](StreamWriter& w, std::uint32_t runCount) {
        chunkHeader(w, &full, &full, &full, runCount);
        literalRun(w, full, {'a'});
        match(w, full, full, 0, 32767);
        literalRun(w, full, {});
        match(w, full, full, 0, 32764);
        literalRun(w, full, {});
    };
    Bytes filled = stream([&](StreamWriter& w) {
        fillWindow(w, 3);
        chunkHeader(w, nullptr, nullptr, nullptr, 1);
        literalRun(w, full, {'b', 'c'});
    });
    Bytes overfilled = stream([&](StreamWriter& w) {
        fillWindow(w, 4);
        match(w, full, full, 0, 0);
        literalRun(w, full, {});
    });
    Bytes filledBytes(0x10000, 'a');
    filledBytes.push_back('b');
    filledBytes.push_back('c');
    Bytes zeroChunks = packedMember(valid, {}, 1);
    zeroChunks[17] = 0;
    return buildVolume(stub, {
        {"", {{"NOTABLE.CHK", packedMember(noTable, {}, 1)},
              {"VALID.TXT", packedMember(valid, validBytes, 1)},
              {"ZERO.CHK", zeroChunks},
              {"COUNT17.CHK", packedMember(seventeen, {}, 1)},
              {"NORUNS.CHK", packedMember(noRuns, {}, 1)},
              {"MISS.CHK", packedMember(miss, abc, 1)},
              {"FAR.CHK", packedMember(far, {}, 1)},
              {"REACH.CHK", packedMember(reach, {}, 1)},
              {"FILLED.TXT", packedMember(filled, filledBytes, 2)},
              {"OVER.CHK", packedMember(overfilled, {}, 1)}}},
    }).bytes;
}

constexpr std::uint16_t FIRST_GROUP = 8;

// Names that would leave the destination, a member past the end of the volume, a
// bad member header, and a chain that loops back to the first group.
Bytes hostileVolume(const Bytes& stub) {
    RawVolume volume(stub);
    Bytes good = storedMember("good");
    Bytes bad = {'J', 'V', 'Q', 2, 0, 0, 0, 0};
    std::uint32_t at = volume.size();
    // Laid out first to learn the offsets, then for real.
    auto body = [&](std::uint32_t goodAt, std::uint32_t badAt, std::uint32_t pastEnd) {
        Bytes groups;
        auto add = [&](std::string_view name, const std::vector<RawRecord>& records, bool last) {
            std::uint16_t next = static_cast<std::uint16_t>(
                8 + groups.size() + groupBytes(0, name, records).size());
            appendBytes(groups, groupBytes(last ? 8 : next, name, records));
        };
        add("", {{"A.TXT", goodAt}, {"..", goodAt}, {"GONE.TXT", pastEnd}, {"BAD.TXT", badAt}}, false);
        add("..\\UP\\", {{"B.TXT", goodAt}}, false);
        add("\\ROOT\\", {{"C.TXT", goodAt}}, false);
        add("C:DRIVE\\", {{"D.TXT", goodAt}}, false);
        add("OK\\", {{"E.TXT", goodAt}, {"F\\..\\G.TXT", goodAt}}, true);
        return directoryBytes(groups);
    };
    std::uint32_t size = static_cast<std::uint32_t>(body(0, 0, 0).size());
    std::uint32_t goodAt = at + size, badAt = goodAt + static_cast<std::uint32_t>(good.size());
    std::uint32_t end = badAt + static_cast<std::uint32_t>(bad.size()) + 4;
    volume.append(body(goodAt, badAt, end + 100));
    volume.append(good);
    volume.append(bad);
    volume.appendTrailer(at);
    return volume.bytes;
}

// 300 files written successfully give the exit code 44.
Bytes manyVolume(const Bytes& stub) {
    FixtureGroup many{"MANY\\", {}};
    for (int i = 0; i < 300; ++i) many.files.push_back({"F" + std::to_string(1000 + i) + ".TXT", storedMember("x")});
    return buildVolume(stub, {{"", {}}, many}).bytes;
}

// A directory too large for the walk guard's bits to fit behind it in its buffer, so
// they go to the memory beyond the plan; its chain loops back to the first group.
Bytes bigDirectoryVolume(const Bytes& stub) {
    RawVolume volume(stub);
    std::uint32_t at = volume.size();
    std::vector<RawRecord> records;
    for (int i = 0; i < 5400; ++i) records.push_back({"R" + std::to_string(10000 + i), 0});
    Bytes first = groupBytes(0, "", records);
    std::uint16_t second = static_cast<std::uint16_t>(8 + first.size());
    Bytes last = groupBytes(FIRST_GROUP, "", {{"LAST.TXT", 0}});
    std::uint32_t memberAt = at + 8 + static_cast<std::uint32_t>(first.size() + last.size());
    Bytes groups = groupBytes(second, "", records);
    appendBytes(groups, groupBytes(FIRST_GROUP, "", {{"LAST.TXT", memberAt}}));
    EXPECT_GT(groups.size() + 8, 0xE400u);
    volume.append(directoryBytes(groups));
    volume.append(storedMember("last"));
    volume.appendTrailer(at);
    return volume.bytes;
}

// A packed member whose first chunk ends with the bit reader exactly at the refill
// mark (0x7000) and the output window past its flush mark, on a volume cut short
// behind the first fill. No refill is due at the mark, so the flush writes the
// chunk's front before the next chunk's refill fails: the file keeps those bytes.
Bytes cutAtTheRefillMarkVolume(const Bytes& stub) {
    constexpr std::size_t REFILL_MARK = 0x7000, FIRST_FILL = 0xF000;
    const CodeTable full = fullTable();
    StreamWriter w;
    w.bits(0, 2);
    chunkHeader(w, &full, &full, &full, 2);
    Bytes front = textOf(20000, 9);
    literalRun(w, full, front);
    match(w, full, full, 9999, 30000);
    std::size_t before = w.bytes.size();
    // The chunk's last run ends where the next word lies, the reader's position then;
    // its code and extra bits may take a word more or less: try lengths near the mark.
    Bytes back;
    for (std::size_t length = REFILL_MARK - before - 8; length < REFILL_MARK - before + 8; ++length) {
        StreamWriter trial = w;
        literalRun(trial, full, textOf(length, 10));
        if (trial.bytes.size() == REFILL_MARK) {
            back = textOf(length, 10);
            w = trial;
            break;
        }
    }
    EXPECT_EQ(w.bytes.size(), REFILL_MARK);
    chunkHeader(w, nullptr, nullptr, nullptr, 1);
    literalRun(w, full, textOf(1000, 11));
    Bytes stream = w.bytes;
    stream.resize(FIRST_FILL + 0x1000, 0);
    Bytes member = packedMember(stream, {}, 2);
    // The volume holds the first fill and a few bytes more of the member.
    member.resize(unpack::PACKED_HEADER_SIZE + FIRST_FILL + 10);
    RawVolume volume(stub);
    std::uint32_t at = volume.size();
    std::uint32_t memberAt = at + 8 + static_cast<std::uint32_t>(groupBytes(0, "", {{"CUT.TXT", 0}}).size());
    volume.append(directoryBytes(groupBytes(FIRST_GROUP, "", {{"CUT.TXT", memberAt}})));
    volume.append(member);
    volume.appendTrailer(at);
    EXPECT_GE(front.size() + 30002 + back.size(), 0xC000u) << "the output must pass the flush mark";
    return volume.bytes;
}

// One group of records that all point at one stored member, its directory `cut`
// bytes short of the group's end.
Bytes oneMemberVolume(const Bytes& stub, const std::vector<std::string>& names, std::size_t cut = 0) {
    RawVolume volume(stub);
    std::uint32_t at = volume.size();
    auto body = [&](std::uint32_t goodAt) {
        std::vector<RawRecord> records;
        for (const std::string& name : names) records.push_back({name, goodAt});
        return groupBytes(FIRST_GROUP, "", records);
    };
    std::uint32_t goodAt = at + 8 + static_cast<std::uint32_t>(body(0).size());
    Bytes groups = body(goodAt);
    volume.append(directoryBytes(groups, static_cast<std::uint16_t>(8 + groups.size() - cut)));
    volume.append(storedMember("good"));
    volume.appendTrailer(at);
    return volume.bytes;
}

// A record whose memberOffset would run past directorySize by one byte: the walk
// ends before it, as it ends at a name that runs past. Three bytes of CUT.TXT's
// memberOffset lie inside the directory, the fourth and the group's NUL not.
Bytes cutMemberOffsetVolume(const Bytes& stub) { return oneMemberVolume(stub, {"A.TXT", "CUT.TXT"}, 2); }

// The last record's offset lies in the walk guard's last byte (directorySize 31, the
// record at 24), and two specs select it: the second pass must clear that byte too.
Bytes lastRecordInTheLastGuardByteVolume(const Bytes& stub) {
    Bytes volume = oneMemberVolume(stub, {"PPPPPPPP", "Z"});
    EXPECT_EQ(volume[stub.size() + 4] << 8 | volume[stub.size() + 5], 31);
    return volume;
}

// Names that DOS refuses in a file, a group and a group's level: none is made.
Bytes refusedNamesVolume(const Bytes& stub) {
    return buildVolume(stub, {
        {"", {{"H?.TXT", storedMember("wild")}, {"OK.TXT", storedMember("ok")}, {"A;B", storedMember("semi")}}},
        {"A+B\\", {{"X.TXT", storedMember("under a refused level")}}},
        {"GOOD\\", {{"[1].TXT", storedMember("bracket")}, {"FINE.TXT", storedMember("fine")}}},
    }).bytes;
}

struct DosCase {
    const char* name;
    std::function<Bytes(const Bytes&)> volume;
    const char* tail;
    int exitCode;  // what both give, so that the case shows what it was made for
    DosStart start = DosStart::ByFullPath;
    const char* needsShared = nullptr;  // a folder of the shared folder that the volume reads
};

const DosCase DOS_CASES[] = {
    {"Everything", treeVolume, "", 8},
    {"Destination", treeVolume, "OUT", 8},
    {"DestinationLevelsAndSpec", treeVolume, "C:OUT\\NEW *.TXT", 2},
    {"TwoSpecsTwoPasses", treeVolume, "OUT *.TXT A.* *.DOC", 4},
    {"Recurse", treeVolume, "OUT SUB\\*.* -r", 3},
    {"RecurseFromTheTop", treeVolume, "OUT *.TXT -r", 5},
    {"GroupSpecAndNoExtension", treeVolume, "OUT SUB\\DEEP\\*.TXT *", 2},
    {"OptionFirst", treeVolume, "-n SUB\\*.*", 10},
    {"Silent", treeVolume, "OUT -s", 8},
    {"NameOnly", treeVolume, "OUT -r -n", 8},
    {"KeepPacked", treeVolume, "OUT -c", 8},
    {"LowerCase", treeVolume, "out sub\\*.txt", 1},
    {"UnknownOptions", treeVolume, "OUT -S -x -", 8},
    {"TabInsideAToken", treeVolume, "OUT\t*.TXT", 8},
    {"WithoutItsPath", treeVolume, "C:OUT", 8, DosStart::FromItsDirectory},
    {"Damaged", damagedVolume, "OUT", 4},
    {"StopOnError", damagedVolume, "OUT -e", 2},
    {"KeepPackedDamaged", damagedVolume, "OUT -c", 5},
    {"OneLine", damagedVolume, "-l", 4},
    {"OneLineNameOnly", damagedVolume, "OUT -l -n", 4},
    {"Interop", interopVolume, "OUT", 8, DosStart::ByFullPath, "interop"},
    {"DamagedStreams", damagedStreamsVolume, "OUT", 2},
    {"Hostile", hostileVolume, "OUT", 2},
    {"HostileStopOnError", hostileVolume, "OUT -e", 1},
    {"ExitCodeModulo256", manyVolume, "", 44},
    {"BigDirectoryThatLoops", bigDirectoryVolume, "OUT *.TXT", 1},
    {"ReadFailsAfterTheRefillMark", cutAtTheRefillMarkVolume, "OUT", 0},
    {"MemberOffsetCutAtTheDirectoryEnd", cutMemberOffsetVolume, "OUT", 1},
    {"LastRecordInTheLastGuardByte", lastRecordInTheLastGuardByteVolume, "OUT Z Z", 2},
    {"RefusedNames", refusedNamesVolume, "OUT", 2},
    {"RefusedDestination", treeVolume, "*.TXT", 0},
};

// ctest lists each case by its name.
void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }

class DosStubTest : public ::testing::TestWithParam<DosCase> {
protected:
    ScratchDirectory scratch_{"dos"};
};

TEST_P(DosStubTest, GivesWhatTheHostStubGives) {
    const DosCase& c = GetParam();
    if (c.needsShared) SFX_NEEDS_SHARED(c.needsShared);
    ASSERT_FALSE(scratch_.path().empty());
    Bytes dosStub = readFileBytes(dosStubPath());
    Bytes hostStub = readFileBytes(SFX_STUB_PATH);
    ASSERT_FALSE(dosStub.empty()) << dosStubPath();
    ASSERT_FALSE(hostStub.empty());

    StubOutcome host = runOnHost(scratch_.path() / "host", "VOLUME.EXE", c.volume(hostStub), c.tail);
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "VOLUME.EXE", c.volume(dosStub), c.tail,
                                     {c.start});
    EXPECT_EQ(dos.exitCode, host.exitCode);
    if (!host.console.empty()) {
        EXPECT_EQ(dos.console.substr(0, DOS_BANNER.size()), DOS_BANNER);
    }
    EXPECT_EQ(reportLines(dos.console), reportLines(host.console));
    EXPECT_EQ(dos.tree, host.tree);
    EXPECT_EQ(host.exitCode, c.exitCode) << "the case no longer shows what it was made for";
}

INSTANTIATE_TEST_SUITE_P(Table, DosStubTest, ::testing::ValuesIn(DOS_CASES),
                         [](const ::testing::TestParamInfo<DosCase>& info) { return info.param.name; });

class DosOnlyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
    // sfx build with `options` on the sample tree: its exit code, and the volume.
    int build(const std::vector<std::string>& options, Bytes& volume) {
        fs::path path = scratch_.path() / "SAMPLE.EXE", log = scratch_.path() / "build.log";
        fs::remove(path);
        std::vector<std::string> argv = {SFX_TOOL_PATH, "build", "-o", path.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((fs::path(SFX_SOURCE_DIR) / "samples" / "tree").string());
        int status = runProgram(argv, scratch_.path(), log, log);
        volume = readFileBytes(path);
        buildLog_ = readFileBytes(log);
        return status;
    }
    // The sample tree as sfx builds it for `target`, the volume's name in its field.
    Bytes sampleVolume(const std::string& target) {
        Bytes volume;
        EXPECT_EQ(build({"--target", target}, volume), 0) << std::string(buildLog_.begin(), buildLog_.end());
        return volume;
    }
    Bytes buildLog_;
    ScratchDirectory scratch_{"dosonly"};
};

// The MZ header as the memory plan needs it: the load image is the stub alone, the
// minimum allocation is the plan's 0x3058 paragraphs and the maximum 0xFFFF, and the
// stack segment is the first paragraph behind the image with SP at 0x200. The builder
// finds the fallback name's field behind the one marker.
TEST(DosStubImage, HeaderFieldsAndSelfNameField) {
    Bytes stub = readFileBytes(dosStubPath());
    ASSERT_GE(stub.size(), 32u);
    auto word = [&](std::size_t at) { return static_cast<unsigned>(stub[at] | stub[at + 1] << 8); };
    EXPECT_EQ(stub[0], 'M');
    EXPECT_EQ(stub[1], 'Z');
    EXPECT_EQ((word(4) - (word(2) != 0)) * 512 + word(2), stub.size()) << "pages and last page";
    EXPECT_EQ(word(6), 0u) << "relocations";
    EXPECT_EQ(word(8), 2u) << "header paragraphs";
    EXPECT_EQ(word(0x0A), 0x3058u) << "minimum allocation";
    EXPECT_EQ(word(0x0C), 0xFFFFu) << "maximum allocation";
    std::size_t image = stub.size() - 32;
    EXPECT_EQ(word(0x0E), (image + 15) / 16) << "SS";
    EXPECT_EQ(word(0x10), 0x200u) << "SP";
    EXPECT_LE(stub.size(), 4096u);

    const auto* marker = reinterpret_cast<const std::uint8_t*>(volume::SELF_NAME_MARKER);
    auto found = std::search(stub.begin(), stub.end(), marker, marker + volume::SELF_NAME_MARKER_SIZE);
    ASSERT_NE(found, stub.end());
    EXPECT_EQ(std::search(found + 1, stub.end(), marker, marker + volume::SELF_NAME_MARKER_SIZE), stub.end());
    ASSERT_GE(static_cast<std::size_t>(stub.end() - found),
              volume::SELF_NAME_MARKER_SIZE + volume::SELF_NAME_FIELD_SIZE);
    std::string name(reinterpret_cast<const char*>(&*found) + volume::SELF_NAME_MARKER_SIZE);
    EXPECT_EQ(name, "SFXSTUB.EXE");
}

// sfx builds DOS volumes as it builds host ones: the same tree, the same run.
TEST_F(DosOnlyTest, AVolumeThatSfxBuiltRunsAsTheHostOne) {
    Bytes dosVolume = sampleVolume("dos");
    Bytes hostVolume = sampleVolume("host");
    StubOutcome host = runOnHost(scratch_.path() / "host", "SAMPLE.EXE", hostVolume, "OUT");
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "SAMPLE.EXE", dosVolume, "OUT");
    EXPECT_EQ(host.exitCode, 7);
    EXPECT_EQ(dos.exitCode, host.exitCode);
    EXPECT_EQ(reportLines(dos.console), reportLines(host.console));
    EXPECT_EQ(dos.tree, host.tree);
}

// --target picks the stub that sfx carries, host by default; --stub stays for others.
TEST_F(DosOnlyTest, TheTargetChoosesTheStub) {
    Bytes dosStub = readFileBytes(dosStubPath()), hostStub = readFileBytes(SFX_STUB_PATH);
    // The stub's first bytes (its header) lead the volume.
    auto startsWith = [](const Bytes& volume, const Bytes& stub) {
        return volume.size() > stub.size() && std::equal(stub.begin(), stub.begin() + 32, volume.begin());
    };
    struct TargetCase {
        std::vector<std::string> options;
        int status;
        const Bytes* stub;
        const char* errorHas;
    };
    fs::path customPath = scratch_.path() / "OTHER.EXE";
    std::ofstream(customPath, std::ios::binary).write(reinterpret_cast<const char*>(dosStub.data()), dosStub.size());
    const TargetCase cases[] = {
        {{"--target", "dos"}, 0, &dosStub, nullptr},
        {{"--target=host"}, 0, &hostStub, nullptr},
        {{}, 0, &hostStub, nullptr},
        {{"--stub", customPath.string()}, 0, &dosStub, nullptr},
        {{"--target", "vms"}, 2, nullptr, "unknown target 'vms'"},
        {{"--target", "dos", "--stub", customPath.string()}, 2, nullptr, "--target and --stub"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "(none)" : c.options[0] + " " + c.options.back());
        Bytes volume;
        EXPECT_EQ(build(c.options, volume), c.status);
        if (c.stub) {
            EXPECT_TRUE(startsWith(volume, *c.stub));
        }
        if (c.errorHas) {
            EXPECT_TRUE(volume.empty());
            std::string log(buildLog_.begin(), buildLog_.end());
            EXPECT_NE(log.find(c.errorHas), std::string::npos) << log;
        }
    }
}

// Under DOS 2 the stub cannot learn its path and opens the name that sfx wrote into it:
// found from the volume's own directory, not from anywhere else.
TEST_F(DosOnlyTest, UnderDos2TheFallbackNameIsOpened) {
    Bytes volume = sampleVolume("dos");
    StubOutcome here = runUnderDosBox(scratch_.path() / "here", "SAMPLE.EXE", volume, "C:OUT",
                                      {DosStart::FromItsDirectory, 2});
    EXPECT_EQ(here.exitCode, 7);
    EXPECT_EQ(here.tree.count("OUT/DOCS/GUIDE/NOTES.DOC"), 1u);

    StubOutcome elsewhere = runUnderDosBox(scratch_.path() / "elsewhere", "SAMPLE.EXE", volume, "C:OUT",
                                           {DosStart::ByFullPath, 2});
    EXPECT_EQ(elsewhere.exitCode, 0);
    EXPECT_EQ(elsewhere.console, DOS_BANNER);
    EXPECT_TRUE(elsewhere.tree.empty());
}

// DOS paths hold 79 characters and a NUL. A path that does not fit fails as a failed
// create, its report line showing what fits, and no directory is made for its group;
// the host's limit is 4,096, so only here does this show.
TEST_F(DosOnlyTest, APathBeyondTheDosLimitIsAFailedCreate) {
    const std::string group = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\";
    Bytes volume = buildVolume(readFileBytes(dosStubPath()),
                               {{"", {{"FITS.TXT", storedMember("fits")}}},
                                {group, {{"LONGNAME.TXT", storedMember("79")}, {"LONGNAMEX.TXT", storedMember("80")}}},
                                {"SHORT\\", {{"S.TXT", storedMember("short")}}}}).bytes;
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "VOLUME.EXE", volume, "OUT");
    // OUT\ and the group are 67 characters: with LONGNAME.TXT the path is 79.
    std::string fits = "OUT\\" + group + "LONGNAME.TXT";
    ASSERT_EQ(fits.size(), 79u);
    std::string cut = ("OUT\\" + group + "LONGNAMEX.TXT").substr(0, 79);
    EXPECT_EQ(reportLines(dos.console), "OUT\\FITS.TXT\n\r" + fits + "\n\r" + cut + " Open File Error!\n\r" +
                                            "OUT\\SHORT\\S.TXT\n\r");
    EXPECT_EQ(dos.exitCode, 3);
    std::string tree = fits;
    for (char& ch : tree) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(dos.tree.count(tree), 1u);
    EXPECT_EQ(dos.tree.count(tree.substr(0, tree.size() - 4) + "X.TXT"), 0u);
}

// The device names, with or without an extension, are failed creates: no record
// reaches the console, the printer or a port. Names that only begin like one are
// files.
TEST_F(DosOnlyTest, DeviceNamesAreFailedCreates) {
    const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "NUL.TXT", "AUX.DAT",
                                   "COM1", "COM9.X", "LPT1", "LPT9"};
    const char* const files[] = {"CONX.TXT", "COM0", "LPT.TXT", "COM10", "XCON"};
    FixtureGroup top{"", {}};
    std::string expected;
    for (const char* name : devices) {
        top.files.push_back({name, storedMember("to a device")});
        expected += std::string("C:") + name + " Open File Error!\n\r";
    }
    for (const char* name : files) {
        top.files.push_back({name, storedMember("a file")});
        expected += std::string("C:") + name + "\n\r";
    }
    Bytes volume = buildVolume(readFileBytes(dosStubPath()), {top, {"CON\\", {{"A.TXT", storedMember("a")}}}}).bytes;
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "VOLUME.EXE", volume, "C:");
    // The group CON\ is not made, so its file cannot be created.
    expected += "C:CON\\A.TXT Open File Error!\n\r";
    EXPECT_EQ(reportLines(dos.console), expected);
    EXPECT_EQ(dos.exitCode, 5);
    std::map<std::string, std::string> tree;
    for (const char* name : files) tree[name] = "a file";
    EXPECT_EQ(dos.tree, tree);
}

// The stub never creates over its own volume, however the path is spelled: from DOS
// 3 on both names are made canonical; under DOS 2 the fallback name is compared. The
// file is a failed create, the volume stays whole and the run goes on.
TEST_F(DosOnlyTest, ItsOwnVolumeIsAFailedCreate) {
    struct OwnCase {
        const char* name;
        const char* tail;
        DosRun how;
        const char* ownPath;  // as the report line shows it
    };
    const OwnCase cases[] = {
        {"WhereItLies", "", {DosStart::FromItsDirectory}, "SFXSTUB.EXE"},
        {"ByItsFullPath", "D:\\", {DosStart::ByFullPath}, "D:\\SFXSTUB.EXE"},
        {"ThroughALevelAndBack", "d:\\sub\\..", {DosStart::ByFullPath}, "D:\\SUB\\..\\SFXSTUB.EXE"},
        {"ByTheDriveAlone", "D:", {DosStart::FromItsDirectory}, "D:SFXSTUB.EXE"},
        {"UnderDos2", "", {DosStart::FromItsDirectory, 2}, "SFXSTUB.EXE"},
    };
    // The volume's name is the stub's fallback name, so that DOS 2 opens it too.
    Bytes volume = buildVolume(readFileBytes(dosStubPath()),
                               {{"", {{"SFXSTUB.EXE", storedMember("300 bytes of a record")},
                                      {"OTHER.TXT", storedMember("other")}}}}).bytes;
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path work = scratch_.path() / c.name;
        StubOutcome dos = runUnderDosBox(work, "SFXSTUB.EXE", volume, c.tail, c.how);
        std::string prefix(c.ownPath, std::strlen(c.ownPath) - std::strlen("SFXSTUB.EXE"));
        EXPECT_EQ(reportLines(dos.console), std::string(c.ownPath) + " Open File Error!\n\r" + prefix + "OTHER.TXT\n\r");
        EXPECT_EQ(dos.exitCode, 1);
        EXPECT_EQ(readFileBytes(work / "d" / "SFXSTUB.EXE"), volume);
        // OTHER.TXT lands beside it, on the volume's drive.
        EXPECT_EQ(readFileBytes(work / "d" / "OTHER.TXT"), Bytes({'o', 't', 'h', 'e', 'r'}));
    }
}

// An empty 360 KB floppy: FAT12, two sectors to a cluster, 708 sectors of data from
// sector 12 on.
Bytes emptyFloppy() {
    Bytes image(360 * 1024);
    const std::uint8_t bootSector[] = {0xEB, 0x3C, 0x90, 'S', 'F', 'X', 'T', 'E', 'S', 'T', ' ',
                                       0x00, 0x02, 2, 1, 0, 2, 112, 0, 0xD0, 0x02, 0xFD, 2, 0, 9, 0, 2, 0};
    std::copy(std::begin(bootSector), std::end(bootSector), image.begin());
    image[510] = 0x55;
    image[511] = 0xAA;
    for (std::size_t fat : {512u, 1536u}) {
        image[fat] = 0xFD;
        image[fat + 1] = image[fat + 2] = 0xFF;
    }
    return image;
}

// A full disk: DOS writes fewer bytes than asked, the file fails with the write
// word, and what was written stays.
TEST_F(DosOnlyTest, AFullDiskIsAWriteError) {
    const std::size_t DATA_AT = 12 * 512, ROOM = 708 * 512;
    Bytes data = noiseOf(400000);
    Bytes volume = buildVolume(readFileBytes(dosStubPath()), {{"", {{"BIG.DAT", storedMember(data)}}}}).bytes;
    fs::path floppy = scratch_.path() / "floppy.img";
    Bytes empty = emptyFloppy();
    std::ofstream(floppy, std::ios::binary).write(reinterpret_cast<const char*>(empty.data()), empty.size());

    DosRun how;
    how.floppy = floppy;
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "VOLUME.EXE", volume, "A:", how);
    EXPECT_EQ(dos.exitCode, 0);
    EXPECT_EQ(reportLines(dos.console), "A:BIG.DAT Write File Error!\n\r");
    Bytes disk = readFileBytes(floppy);
    ASSERT_EQ(disk.size(), empty.size());
    const std::size_t root = 5 * 512;  // the first entry of the root directory
    EXPECT_EQ(std::string(disk.begin() + root, disk.begin() + root + 11), "BIG     DAT");
    std::uint32_t size = disk[root + 28] | disk[root + 29] << 8 | disk[root + 30] << 16 | disk[root + 31] << 24;
    EXPECT_EQ(size, ROOM);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + ROOM, disk.begin() + DATA_AT));
}

}  // namespace
}  // namespace sfx::testing
