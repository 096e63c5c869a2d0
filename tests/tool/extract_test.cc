// sfx extract as a process: a set from its first volume, patterns, existing files,
// lower-case names, several threads, damaged members and hostile names.
#include <set>

#include "pack/packed_member.h"
#include "support/shared_files.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Puts the running number after the text, so lines differ: repeated("c", 3) gives "c0\nc1\nc2\n",
// and a times of 0 gives an empty string. repeated("alpha ", 300) comes to 2890 bytes, enough text
// to be worth packing.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text + std::to_string(i) + "\n";
    return out;
}

// Goes through the library's own encoder, so a test built on this shows that encoder and
// extraction agree with each other. The interop test further down covers members from another
// encoder.
Bytes packedMember(const std::string& text) { return pack::encodePackedMember(textBytes(text)).value(); }

// Three volumes of one set; the group SUB\ spreads over the first two.
const Tree SET_TREE = {
    {"README.TXT", "read me\n"},      {"SUB/A.TXT", repeated("alpha ", 300)}, {"SUB/B.TXT", "bee\n"},
    {"SUB/C.DAT", repeated("c", 50)}, {"SUB/DEEP/D.TXT", "deep\n"},         {"TOP.DAT", ""},
};

// Holds the three-volume set that many of the tests share. The set is written on request, so tests
// that need a volume of their own shape start from an empty root.
class ExtractTool : public ToolTest {
protected:
    // Has to hold the same files as SET_TREE, since the tests compare what was extracted against
    // that map. Volume 1 carries three files, volume 2 two and volume 3 one. Packed and stored
    // members are mixed, TOP.DAT is empty, and the top-level group appears in volumes 1 and 3, so
    // one directory's files come from volumes that are not neighbours.
    void writeSet() {
        const Bytes stub(200, 0xCC);
        writeVolume("ARCSET_1.EXE", buildVolume(stub, {{"", {{"README.TXT", storedMember(SET_TREE.at("README.TXT"))}}},
                                                       {"SUB\\", {{"A.TXT", packedMember(SET_TREE.at("SUB/A.TXT"))},
                                                                  {"B.TXT", storedMember("bee\n")}}}})
                                            .bytes);
        writeVolume("ARCSET_2.EXE", buildVolume(stub, {{"SUB\\", {{"C.DAT", packedMember(SET_TREE.at("SUB/C.DAT"))}}},
                                                       {"SUB\\DEEP\\", {{"D.TXT", storedMember("deep\n")}}}})
                                            .bytes);
        writeVolume("ARCSET_3.EXE", buildVolume(stub, {{"", {{"TOP.DAT", storedMember("")}}}}).bytes);
    }
    // Gives the path with the root in front, because some tests run the tool from another working
    // directory, where the bare name would not be found.
    std::string first() const { return (root_ / "ARCSET_1.EXE").string(); }
};

TEST_F(ExtractTool, TheFirstVolumeOfASetExtractsTheWholeSetOnAnyNumberOfThreads) {
    writeSet();
    // Each run gets its own directory, out1 or out4. With a shared one the second run would meet
    // the files of the first, keep them and exit with 1.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const fs::path out = root_ / (std::string("out") + jobs);
        Outcome extracted = sfx({"extract", first(), "-C", out.string(), "-j", jobs});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_TRUE(extracted.err.empty()) << extracted.err;
        // The whole tree is compared, so an extra file fails the test just as a missing or altered
        // one does.
        EXPECT_EQ(treeFiles(out, false), SET_TREE);
        EXPECT_NE(extracted.out.find("Extracted 6 of 6 files"), std::string::npos) << extracted.out;
        EXPECT_NE(extracted.out.find("from 3 volumes"), std::string::npos) << extracted.out;
    }
    // A later volume alone is that volume alone; the set's volumes named one by one are
    // each read once.
    Outcome second = sfx({"extract", (root_ / "ARCSET_2.EXE").string(), "-C", "second"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // SUB/A.TXT and SUB/B.TXT are absent although they belong to the same group: they are stored
    // in volume 1, and starting from volume 2 does not reach back for it.
    EXPECT_EQ(treeFiles(root_ / "second", false),
              (Tree{{"SUB/C.DAT", SET_TREE.at("SUB/C.DAT")}, {"SUB/DEEP/D.TXT", "deep\n"}}));
    // The first name alone would already bring in the other two volumes, so naming them as well
    // must not make the tool trip over files it has already written.
    Outcome named = sfx({"extract", "ARCSET_1.EXE", "ARCSET_2.EXE", "ARCSET_3.EXE", "-C", "named"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(treeFiles(root_ / "named", false), SET_TREE);
}

// The files are a set because only the selection is compared, not its order. The exit code is
// separate from it: a run can write what one pattern selects and still end with 1 because another
// pattern matched nothing.
struct PatternCase {
    std::vector<std::string> patterns;
    std::set<std::string> files;
    int exitCode;
};

TEST_F(ExtractTool, PatternsSelectByStoredPathInTheShellsManner) {
    writeSet();
    const PatternCase cases[] = {
        // As in a shell, SUB/* names SUB/DEEP too, and a directory brings what is below it.
        {{"SUB/*"}, {"SUB/A.TXT", "SUB/B.TXT", "SUB/C.DAT", "SUB/DEEP/D.TXT"}, 0},
        {{"SUB/*.*"}, {"SUB/A.TXT", "SUB/B.TXT", "SUB/C.DAT"}, 0},
        {{"sub\\?.txt"}, {"SUB/A.TXT", "SUB/B.TXT"}, 0},
        {{"*.DAT"}, {"TOP.DAT"}, 0},
        {{"sub"}, {"SUB/A.TXT", "SUB/B.TXT", "SUB/C.DAT", "SUB/DEEP/D.TXT"}, 0},
        {{"*/*/*", "README.TXT"}, {"README.TXT", "SUB/DEEP/D.TXT"}, 0},
        {{"SUB/[AC].*"}, {"SUB/A.TXT", "SUB/C.DAT"}, 0},
        {{"SUB/[!A]*"}, {"SUB/B.TXT", "SUB/C.DAT", "SUB/DEEP/D.TXT"}, 0},
        {{"NOTHING*", "TOP.DAT"}, {"TOP.DAT"}, 1},
    };
    // Numbers the output directories p0, p1 and so on, so no case finds files that an earlier one
    // wrote.
    int run = 0;
    for (const PatternCase& c : cases) {
        const std::string out = "p" + std::to_string(run++);
        // After "--" the arguments are patterns, which is why -C and its directory have to come
        // before it.
        std::vector<std::string> arguments{"extract", first(), "-C", out, "--"};
        arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
        SCOPED_TRACE(c.patterns[0]);
        Outcome extracted = sfx(arguments);
        EXPECT_EQ(extracted.exitCode, c.exitCode) << extracted.err;
        std::set<std::string> files;
        for (const auto& [path, contents] : treeFiles(root_ / out, false)) files.insert(path);
        EXPECT_EQ(files, c.files);
        // The message names NOTHING* outright because that is the one case in the table expected
        // to fail. Another failing case would need its own pattern checked here.
        if (c.exitCode != 0) {
            EXPECT_NE(extracted.err.find("no file matches 'NOTHING*'"), std::string::npos);
        }
    }
    // Without "--", the first argument that is no file begins the patterns.
    Outcome bare = sfx({"extract", first(), "TOP.DAT", "-C", "bare"});
    // No file called TOP.DAT stands in the root, so the name is taken as a pattern. The -C after
    // it is still read as an option.
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_EQ(treeFiles(root_ / "bare", false), (Tree{{"TOP.DAT", ""}}));
}

TEST_F(ExtractTool, AnExistingFileThatIsNoVolumeIsAPatternAndOnlyItIsReplaced) {
    writeSet();
    // Run where the user's edited copies stand: README.TXT is asked for, the rest kept.
    const fs::path work = directory("work");
    // This file exists but is plain text, so the tool cannot decide between volume and pattern by
    // existence alone.
    writeBytes(work / "README.TXT", textBytes("edited"));
    fs::create_directories(work / "SUB");
    writeBytes(work / "SUB" / "B.TXT", textBytes("edited too"));
    Outcome extracted = sfx({"extract", "../ARCSET_1.EXE", "README.TXT", "--overwrite"}, work);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // The exact tree shows both halves: README.TXT was replaced, SUB/B.TXT kept its edit, and
    // nothing else from the set was written beside them.
    EXPECT_EQ(treeFiles(work, false), (Tree{{"README.TXT", "read me\n"}, {"SUB/B.TXT", "edited too"}}));
    // Without --overwrite, a pattern naming a new file selects it alone.
    fs::remove(work / "README.TXT");
    // Again a file of the pattern's name stands in the working directory. The destination is the
    // new directory fresh, so there is nothing there to keep or replace, and the empty TOP.DAT of
    // the set is what must arrive.
    writeBytes(work / "TOP.DAT", textBytes("a file of that name"));
    extracted = sfx({"extract", "../ARCSET_1.EXE", "TOP.DAT", "-C", "fresh"}, work);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(treeFiles(work / "fresh", false), (Tree{{"TOP.DAT", ""}}));
    // A second volume is still taken as one.
    writeVolume("OTHER.EXE", buildVolume(Bytes(64), {{"", {{"OTHER.TXT", storedMember("other")}}}}).bytes);
    extracted = sfx({"extract", "ARCSET_3.EXE", "OTHER.EXE", "-C", "two"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // TOP.DAT comes from ARCSET_3.EXE and OTHER.TXT from OTHER.EXE. Had the second name been read
    // as a pattern, it would have matched nothing.
    EXPECT_EQ(treeFiles(root_ / "two", false), (Tree{{"OTHER.TXT", "other"}, {"TOP.DAT", ""}}));
}

TEST_F(ExtractTool, AnExistingFileIsKeptUnlessOverwriteAndLowerCaseNamesTheFiles) {
    writeSet();
    const fs::path out = directory("out");
    fs::create_directories(out / "SUB");
    writeBytes(out / "SUB" / "B.TXT", textBytes("mine"));
    Outcome kept = sfx({"extract", first(), "-C", out.string()});
    // A kept file counts as a file not written, so the run ends with 1 even though the others were
    // extracted.
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("kept SUB/B.TXT"), std::string::npos) << kept.err;
    EXPECT_EQ(readText(out / "SUB" / "B.TXT"), "mine");
    EXPECT_EQ(readText(out / "SUB" / "A.TXT"), SET_TREE.at("SUB/A.TXT")) << "the others are written";

    Outcome replaced = sfx({"extract", first(), "-C", out.string(), "--overwrite"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(treeFiles(out, false), SET_TREE);

    // Goes to a directory of its own: on a host that tells case apart, lower-case files in out
    // would stand beside the upper-case ones and spoil the comparison.
    Outcome lower = sfx({"extract", first(), "-C", "lower", "-L"});
    EXPECT_EQ(lower.exitCode, 0) << lower.err;
    Tree lowerTree;
    for (const auto& [path, contents] : SET_TREE) {
        std::string name = path;
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char can hold.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        lowerTree[name] = contents;
    }
    EXPECT_EQ(treeFiles(root_ / "lower", false), lowerTree);
}

TEST_F(ExtractTool, ADamagedMemberLeavesNoFileUnderItsName) {
    Bytes damaged = packedMember(repeated("damage ", 400));
    // Flips a single bit in the middle of the packed bytes, so the member keeps its length and the
    // records around it stay valid. The good members before and after it show that one failure
    // does not stop the rest.
    damaged[damaged.size() / 2] ^= 0x10;
    writeVolume("BAD.EXE", buildVolume(Bytes(64), {{"", {{"GOOD.TXT", storedMember("good")},
                                                          {"BAD.TXT", damaged},
                                                          {"AFTER.TXT", packedMember(repeated("after ", 99))}}}})
                               .bytes);
    const fs::path out = directory("out");
    writeBytes(out / "BAD.TXT", textBytes("an earlier copy"));
    // The order of the passes matters. The first finds only BAD.TXT in place and writes the other
    // two; the second needs --overwrite because those two now exist as well.
    for (const char* overwrite : {"", "--overwrite"}) {
        SCOPED_TRACE(overwrite);
        std::vector<std::string> arguments{"extract", "BAD.EXE", "-C", "out"};
        if (*overwrite) arguments.push_back(overwrite);
        Outcome extracted = sfx(arguments);
        EXPECT_EQ(extracted.exitCode, 1);
        EXPECT_EQ(readText(out / "GOOD.TXT"), "good");
        EXPECT_EQ(readText(out / "AFTER.TXT"), repeated("after ", 99));
        // Kept as it was: the damaged bytes never stand under the name.
        EXPECT_EQ(readText(out / "BAD.TXT"), "an earlier copy");
        // Without --overwrite the existing BAD.TXT is reason enough for the exit code of 1, so the
        // damage message is expected only when the tool sets out to replace the file.
        if (*overwrite) {
            EXPECT_NE(extracted.err.find("BAD.TXT: damaged"), std::string::npos) << extracted.err;
        }
    }
    // With the name free, a failed extraction has no earlier copy to fall back on, and the name
    // must stay absent.
    fs::remove(out / "BAD.TXT");
    Outcome fresh = sfx({"extract", "BAD.EXE", "-C", "out", "--overwrite"});
    EXPECT_EQ(fresh.exitCode, 1);
    std::set<std::string> left;
    // Lists the raw directory entries, so a leftover under whatever temporary name would show up
    // in the set.
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"AFTER.TXT", "GOOD.TXT"})) << "no file and no temporary file";
}

TEST_F(ExtractTool, AHostileVolumeIsRefusedNameByNameAndNothingLandsOutside) {
    const fs::path out = directory("dest");
    const fs::path outside = directory("outside");
    // Both links lead towards this file, so its text tells whether a write followed either of
    // them.
    writeBytes(outside / "KEEP.TXT", textBytes("sentinel"));
    fs::create_symlink(outside, out / "LINK");          // a link at a group's directory
    fs::create_symlink(outside / "KEEP.TXT", out / "AT.TXT");  // a link at a file's name

    // The refused names cover a parent step, a leading separator, a drive prefix, a slash inside a
    // name, a reserved character and a wildcard; two groups put the parent step and a "." part in
    // the directory instead. CLASH is both a file and a directory. CLASH.TXT sorts between CLASH
    // and CLASH/IN.TXT, since '.' is 0x2E and '/' is 0x2F, so comparing only neighbours in sorted
    // order would miss the clash.
    const std::vector<FixtureGroup> groups = {
        {"", {{"..\\UP.TXT", storedMember("x")},
              {"\\ROOT.TXT", storedMember("x")},
              {"C:DRIVE.TXT", storedMember("x")},
              {"A/B.TXT", storedMember("x")},
              {"|BAR.TXT", storedMember("x")},
              {"WILD*.TXT", storedMember("x")},
              {"AT.TXT", storedMember("written")},
              {"FINE.TXT", storedMember("fine")},
              {"CLASH", storedMember("a file where a directory goes")},
              {"CLASH.TXT", storedMember("beside")}}},
        {"CLASH\\", {{"IN.TXT", storedMember("in")}}},
        {"..\\", {{"PARENT.TXT", storedMember("x")}}},
        {"LINK\\", {{"KEEP.TXT", storedMember("overwritten")}}},
        {"OK\\.\\", {{"DOT.TXT", storedMember("x")}}},
    };
    writeVolume("HOSTILE.EXE", buildVolume(Bytes(64), groups).bytes);
    // With --overwrite the link at AT.TXT is up for replacement. Without it, an existing name
    // would simply be kept, and the test would not show how the link is treated.
    Outcome extracted = sfx({"extract", "HOSTILE.EXE", "-C", out.string(), "--overwrite"});
    EXPECT_EQ(extracted.exitCode, 1);
    // Messages give the group's directory and the file name joined as stored, backslashes
    // included, so a refused name can be recognised in the volume.
    for (const char* name : {"..\\UP.TXT", "\\ROOT.TXT", "C:DRIVE.TXT", "A/B.TXT", "|BAR.TXT", "WILD*.TXT", "..\\PARENT.TXT",
                             "OK\\.\\DOT.TXT"})
        EXPECT_NE(extracted.err.find(std::string(name) + ": refused"), std::string::npos) << name << extracted.err;
    // The stored name here is an ordinary one; the obstacle is the link already standing in the
    // destination, so the message names LINK and not the member.
    EXPECT_NE(extracted.err.find("LINK\\KEEP.TXT: 'LINK' is a symbolic link"), std::string::npos) << extracted.err;

    // Had either link been followed, KEEP.TXT would read "overwritten" or "written", so the text
    // also tells which one it was.
    EXPECT_EQ(treeFiles(outside, false), (Tree{{"KEEP.TXT", "sentinel"}}));
    EXPECT_EQ(readText(out / "FINE.TXT"), "fine");
    // The file that would take the directory's name fails, whatever the threads do.
    EXPECT_NE(extracted.err.find("CLASH: another file of the volume needs a directory"), std::string::npos);
    EXPECT_EQ(readText(out / "CLASH" / "IN.TXT"), "in");
    // A name that orders between the two is neither.
    EXPECT_EQ(readText(out / "CLASH.TXT"), "beside");
    // The link at the file's name is replaced, not written through.
    EXPECT_FALSE(fs::is_symlink(out / "AT.TXT"));
    EXPECT_EQ(readText(out / "AT.TXT"), "written");
    EXPECT_TRUE(fs::is_symlink(out / "LINK"));
    EXPECT_FALSE(fs::exists(root_ / "UP.TXT"));
    EXPECT_FALSE(fs::exists(root_ / "PARENT.TXT"));
}

TEST_F(ExtractTool, OfTwoRecordsOfOneNameTheLaterIsWrittenAsRunningTheVolumeLeavesIt) {
    // Each record its own member.
    RawVolume raw(Bytes(64));
    // The members go into the volume first, and append hands back what each record needs to refer
    // to its own. Elements in braces are evaluated left to right, so "the earlier" is also the
    // first of the two in the file.
    const std::vector<RawRecord> top{{"SAME.TXT", raw.append(storedMember("the earlier"))},
                                     {"OTHER.TXT", raw.append(storedMember("other"))},
                                     {"SAME.TXT", raw.append(storedMember("the later"))}};
    const std::vector<RawRecord> sub{{"X.TXT", raw.append(storedMember("sub, earlier"))},
                                     {"X.TXT", raw.append(storedMember("sub, later"))}};
    // Each group's first argument depends on group sizes, so the groups are built once with 0 just
    // to be measured and then again with the real value. This works because that argument does not
    // change the length. The cast to 16 bits suits these few records; a group above 65535 bytes
    // would be cut short.
    const std::uint16_t topSize = static_cast<std::uint16_t>(groupBytes(0, "", top).size());
    const std::uint16_t subSize = static_cast<std::uint16_t>(groupBytes(0, "SUB\\", sub).size());
    Bytes body = groupBytes(8 + topSize, "", top);
    appendBytes(body, groupBytes(8 + topSize + subSize, "SUB\\", sub));
    // The inner append runs first: the directory lands after the members, and its position goes
    // into the trailer, which ends the volume.
    raw.appendTrailer(raw.append(directoryBytes(body)));
    writeVolume("TWICE.EXE", raw.bytes);
    // With four threads the earlier record may finish last, so the outcome has to follow stored
    // order and not completion order. The second SAME.TXT must not count as an existing file
    // either, as the runs have no --overwrite and still end with 0.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const fs::path out = root_ / (std::string("out") + jobs);
        Outcome extracted = sfx({"extract", "TWICE.EXE", "-C", out.string(), "-j", jobs});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(treeFiles(out, false),
                  (Tree{{"SAME.TXT", "the later"}, {"OTHER.TXT", "other"}, {"SUB/X.TXT", "sub, later"}}));
    }
}

TEST_F(ExtractTool, MembersOfAnIndependentEncoderTestAndExtractToWhatTheyHold) {
    SFX_NEEDS_SHARED("interop");
    const char* const names[] = {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"};
    std::vector<FixtureFile> files;
    Tree expected;
    for (const char* name : names) {
        // Stored names are made upper case, so "text" becomes TEXT.OUT, and the same string is the
        // key in the expected tree.
        std::string stored = std::string(name) + ".OUT";
        for (char& c : stored) c = char(std::toupper(static_cast<unsigned char>(c)));
        Bytes member = readSharedFile(std::string("interop/") + name + ".jvq");
        // Stops at an empty read, so an absent or empty fixture is reported by name here and not
        // as a confusing failure of the tool later.
        ASSERT_FALSE(member.empty()) << name;
        files.push_back({stored, member});
        const Bytes out = readSharedFile(std::string("interop/") + name + ".out");
        expected[stored] = std::string(out.begin(), out.end());
    }
    writeVolume("INTEROP.EXE", buildVolume(Bytes(64), {{"", files}}).bytes);
    Outcome tested = sfx({"test", "INTEROP.EXE"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    Outcome extracted = sfx({"extract", "INTEROP.EXE", "-C", "out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    const Tree written = treeFiles(root_ / "out", false);
    EXPECT_EQ(written.size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both maps, file contents included,
    // when they differ.
    EXPECT_TRUE(written == expected) << "the files differ from what the members hold";
}

TEST_F(ExtractTool, NamesUpToTheHostsLongestAreWrittenAndNoTemporaryIsLeft) {
    // 251 letters and a four-character extension make 255 bytes, the usual longest file name on
    // Linux file systems; the second name comes to 245. A temporary name formed by adding a suffix
    // would not fit after the first, and after the second only with ten characters or fewer.
    const std::string longest = std::string(251, 'N') + ".TXT";
    const std::string near = std::string(241, 'M') + ".TXT";
    writeVolume("LONG.EXE", buildVolume(Bytes(64), {{"", {{longest, storedMember("255 bytes")},
                                                          {near, packedMember(repeated("245 ", 40))}}}})
                                .bytes);
    // Both passes write to the same directory, so the second replaces the long names where the
    // first created them.
    for (const char* overwrite : {"", "--overwrite"}) {
        SCOPED_TRACE(overwrite);
        std::vector<std::string> arguments{"extract", "LONG.EXE", "-C", "out"};
        if (*overwrite) arguments.push_back(overwrite);
        Outcome extracted = sfx(arguments);
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(treeFiles(root_ / "out", false), (Tree{{longest, "255 bytes"}, {near, repeated("245 ", 40)}}));
    }
}

TEST_F(ExtractTool, ToStdoutWritesTheSelectedFilesBytesInStoredOrderAndNothingElse) {
    writeSet();
    Outcome all = sfx({"extract", "-O", first()});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // TOP.DAT is last in the set and empty, so it adds nothing to the expected text. The exact
    // comparison also proves that no summary line is mixed into the bytes.
    EXPECT_EQ(all.out, SET_TREE.at("README.TXT") + SET_TREE.at("SUB/A.TXT") + "bee\n" + SET_TREE.at("SUB/C.DAT") +
                           "deep\n");
    EXPECT_TRUE(all.err.empty()) << all.err;
    Outcome some = sfx({"extract", "--to-stdout", first(), "--", "SUB/?.TXT"});
    EXPECT_EQ(some.exitCode, 0) << some.err;
    EXPECT_EQ(some.out, SET_TREE.at("SUB/A.TXT") + "bee\n");
    // Nothing lands in the current directory.
    EXPECT_FALSE(fs::exists(root_ / "README.TXT"));
    // Together with the line above, this covers a file at the top level and a directory that
    // extraction would have had to create.
    EXPECT_FALSE(fs::exists(root_ / "SUB"));
    // A damaged member fails the run, as any failure does.
    Bytes damaged = packedMember(repeated("damage ", 400));
    damaged[damaged.size() / 2] ^= 0x10;
    writeVolume("BAD.EXE", buildVolume(Bytes(64), {{"", {{"BAD.TXT", damaged}}}}).bytes);
    Outcome bad = sfx({"extract", "-O", "BAD.EXE"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("BAD.TXT: damaged"), std::string::npos) << bad.err;
}

TEST_F(ExtractTool, ADestinationThatCannotBeUsedIsToldOnceWithItsCause) {
    writeSet();
    // The link's target does not exist, so the destination is neither a usable directory nor a
    // free name.
    fs::create_symlink("nowhere", root_ / "dangling");
    Outcome extracted = sfx({"extract", first(), "-C", "dangling"});
    EXPECT_EQ(extracted.exitCode, 1);
    // Compares the whole of the error output, so a message repeated for each of the six files
    // would fail here.
    EXPECT_EQ(extracted.err,
              "sfx extract: error: cannot use the destination 'dangling': it is a symbolic link to 'nowhere', "
              "which does not exist\n");
    EXPECT_NE(extracted.out.find("Extracted 0 of 6 files (0 bytes) from 3 volumes into dangling; 6 not written."),
              std::string::npos)
        << extracted.out;
    // Without -C, the summary names the current directory in words.
    const fs::path here = directory("here");
    // The file is 8 bytes, "read me" and its newline. The count of volumes stays at 3 although
    // README.TXT is in the first, because it tells how many volumes the set has and not how many
    // supplied a file.
    Outcome plain = sfx({"extract", first(), "README.TXT"}, here);
    EXPECT_NE(plain.out.find("Extracted 1 of 1 file (8 bytes) from 3 volumes into the current directory."),
              std::string::npos)
        << plain.out;
}

TEST_F(ExtractTool, AVolumeIsNeverReplacedByAFileItHolds) {
    // Without -C the files go to the current directory, which is where the volume stands, so its
    // member of the same name aims straight at the volume being read.
    writeVolume("SELF.EXE", buildVolume(Bytes(64), {{"", {{"SELF.EXE", storedMember("not the volume")}}}}).bytes);
    const Bytes before = readBytes(root_ / "SELF.EXE");
    Outcome extracted = sfx({"extract", "SELF.EXE", "--overwrite"});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.err.find("would replace a volume"), std::string::npos) << extracted.err;
    // Compares the bytes and not just the existence, since a replaced or partly written volume
    // would still be there under its name.
    EXPECT_EQ(readBytes(root_ / "SELF.EXE"), before);
}

}  // namespace
}  // namespace sfx::testing
