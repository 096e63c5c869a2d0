// Whole programs as processes: sfx build makes a volume, the volume runs as the
// stub, and what lands on disk, the console bytes and the exit code are checked.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_run.h"
#include "support/scratch_directory.h"
#include "support/volume_fixture.h"

namespace fs = std::filesystem;
using sfx::testing::Bytes;
using sfx::testing::Outcome;
using sfx::testing::readBytes;
using sfx::testing::readText;
using sfx::testing::runProcess;
using sfx::testing::treeFiles;
using sfx::testing::writeBytes;

namespace {

// The console after the banner line, which ends CR LF LF.
std::string reportLines(const std::string& console) {
    // A search from the end limited to position 0 is a test for a prefix. The checks here don't
    // stop the caller: without the banner's end the whole console comes back, and the caller's
    // comparison then shows it. Otherwise the three bytes CR LF LF are skipped, and what follows
    // are report lines that each end LF CR.
    EXPECT_EQ(console.rfind("VOSKETT SFX 2.15 ", 0), 0u) << console;
    std::size_t end = console.find("\r\n\n");
    EXPECT_NE(end, std::string::npos);
    return end == std::string::npos ? console : console.substr(end + 3);
}

// Each test gets a fresh fixture and so a scratch directory of its own. Volumes, source trees and
// destinations are made below root_, and every process started through run shares scratch_ for its
// working files.
class VolumeRunTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with an empty root_,
    // which would turn its paths into relative ones.
    void SetUp() override {
        root_ = scratchDirectory_.path();
        ASSERT_FALSE(root_.empty());
        scratch_ = root_ / "scratch";
        fs::create_directories(scratch_);
    }

    // The scratch directory is kept apart from the directories under test, so their listings hold
    // just what the program wrote.
    Outcome run(const std::vector<std::string>& argv, const fs::path& cwd) {
        return runProcess(argv, cwd, scratch_);
    }
    // A directory of its own for a run, empty.
    fs::path emptyDirectory(const std::string& name) {
        // Nothing is cleared: the directory is empty only if the test has not used the name
        // before. A name may hold slashes, as in "box/inner/dest", and the levels above are made
        // too.
        fs::create_directories(root_ / name);
        return root_ / name;
    }
    // The real stub with a volume's archive behind it, ready to run.
    fs::path volumeFile(const fs::path& path, const Bytes& bytes) {
        // The volume is started directly as a program, so it needs the execute permission.
        writeBytes(path, bytes, fs::perms(0755));
        return path;
    }
    static Bytes stub() { return readBytes(SFX_STUB_PATH); }

    sfx::testing::ScratchDirectory scratchDirectory_{"e2e"};
    fs::path root_, scratch_;
};

const fs::path SAMPLE_TREE = fs::path(SFX_SOURCE_DIR) / "samples" / "tree";
// The order counts, because the tests join these lines into the exact console text: the top files
// first, then each directory. The seven entries are also the exit code expected from a full
// extraction.
const char* const SAMPLE_LINES[] = {"EMPTY.TXT", "README.TXT", "DOCS\\START.TXT", "DOCS\\GUIDE\\CHAPTER1.TXT",
                                    "DOCS\\GUIDE\\NOTES.DOC", "SRC\\FILL.DAT", "SRC\\HELLO.C"};

TEST_F(VolumeRunTest, ABuiltVolumeExtractsTheTreeItWasBuiltFrom) {
    fs::path volume = root_ / "SAMPLE.EXE";
    Outcome built = run({SFX_TOOL_PATH, "build", "-o", volume.string(), SAMPLE_TREE.string()}, root_);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_TRUE(built.err.empty()) << built.err;
    // The tool itself must set the execute bit; this volume did not pass through volumeFile, which
    // would set it.
    EXPECT_EQ(fs::status(volume).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // Run in an empty directory: the files of the tree, names upper case.
    fs::path here = emptyDirectory("here");
    Outcome extracted = run({volume.string()}, here);
    // The exit code of a volume is the number of files extracted, here the seven of SAMPLE_LINES.
    EXPECT_EQ(extracted.exitCode, 7);
    std::string expected;
    for (const char* line : SAMPLE_LINES) expected += std::string(line) + "\n\r";
    EXPECT_EQ(reportLines(extracted.out), expected);
    EXPECT_EQ(treeFiles(here, false), treeFiles(SAMPLE_TREE, true));

    // From elsewhere, into a destination that exists in lower case and is found.
    fs::path elsewhere = emptyDirectory("elsewhere");
    fs::path destination = emptyDirectory("dest");
    Outcome placed = run({volume.string(), destination.string()}, elsewhere);
    EXPECT_EQ(placed.exitCode, 7);
    std::string prefix = destination.string();
    // The report shows the destination in upper case though the directory on disk is lower case.
    // Slashes in it stay and one backslash joins the file: /tmp/dest would be reported as
    // /TMP/DEST\README.TXT.
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    expected.clear();
    for (const char* line : SAMPLE_LINES) expected += prefix + "\\" + line + "\n\r";
    EXPECT_EQ(reportLines(placed.out), expected);
    EXPECT_EQ(treeFiles(destination, false), treeFiles(SAMPLE_TREE, true));
    // With a destination given, nothing may land in the directory the run started from.
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A console that goes away does not cut the run short.
    fs::path unread = emptyDirectory("unread");
    Outcome unwatched = runProcess({volume.string()}, unread, scratch_, true);
    EXPECT_EQ(unwatched.exitCode, 7);
    // The console can't be checked here, so the full count and the complete tree have to show that
    // the run went on.
    EXPECT_EQ(treeFiles(unread, false), treeFiles(SAMPLE_TREE, true));
}

TEST_F(VolumeRunTest, APackedVolumeExtractsEqualToItsSource) {
    // Text that packs, across several windows and in a nested group; random bytes that
    // do not pack and are stored instead.
    fs::path tree = emptyDirectory("packtree");
    fs::create_directories(tree / "deep" / "er");
    std::string text;
    // The numbers repeat after 1000 lines, since 7919 has no factor in common with 1000, so the
    // text is full of long matches. The loop stops at the first whole line that reaches 300000
    // bytes.
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of a text that packs well\n";
    std::ofstream(tree / "deep" / "er" / "text.txt", std::ios::binary) << text;
    std::string noise;
    std::uint32_t seed = 1;
    // The unsigned state wraps at 32 bits, so the noise is the same on every run. Its top byte is
    // used; from seed 1 the first is 65, the letter A.
    for (int i = 0; i < 70000; ++i) noise += char((seed = seed * 1103515245 + 12345) >> 24);
    std::ofstream(tree / "noise.bin", std::ios::binary) << noise;
    std::ofstream(tree / "deep" / "small.txt", std::ios::binary) << "small";

    fs::path volume = root_ / "PACKED.EXE";
    Outcome built = run({SFX_TOOL_PATH, "build", "-o", volume.string(), tree.string()}, root_);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // A volume is the stub with the archive behind it, so the difference of the two sizes is the
    // archive alone.
    std::uintmax_t archive = fs::file_size(volume) - fs::file_size(SFX_STUB_PATH);
    EXPECT_GT(archive, noise.size());
    // The two bounds together show which way each file went. Above 70000 the noise is there at
    // full size; below 70000 plus a quarter of the text, about 145000, the text must have been
    // packed.
    EXPECT_LT(archive, noise.size() + text.size() / 4);

    fs::path here = emptyDirectory("packhere");
    Outcome extracted = run({volume.string()}, here);
    EXPECT_EQ(extracted.exitCode, 3);
    // Files of a directory come before those of the directories below it, so NOISE.BIN leads
    // although "deep" sorts before "noise.bin".
    EXPECT_EQ(reportLines(extracted.out), "NOISE.BIN\n\rDEEP\\SMALL.TXT\n\rDEEP\\ER\\TEXT.TXT\n\r");
    EXPECT_EQ(treeFiles(here, false), treeFiles(tree, true));
}

TEST_F(VolumeRunTest, RepeatedFilesAreStoredOnceAndTheThreadsChangeNoByte) {
    // The same noise, which does not pack, in three places, and text at every level.
    fs::path tree = emptyDirectory("reptree");
    std::string noise;
    std::uint32_t seed = 7;
    for (int i = 0; i < 60000; ++i) noise += char((seed = seed * 1103515245 + 12345) >> 24);
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "row " + std::to_string(i * 31 % 517) + " of the table\n";
    // The noise is identical in all three places, but each text ends with its directory's name, so
    // no two texts are equal and only the noise can be shared. The first three letters name the
    // text: "two/deep" gets two.txt.
    for (const char* dir : {"one", "two", "two/deep"}) {
        fs::create_directories(tree / dir);
        std::ofstream(tree / dir / "copying", std::ios::binary) << noise;
        std::ofstream(tree / dir / (std::string(dir).substr(0, 3) + ".txt"), std::ios::binary) << text << dir;
    }
    struct Case {
        const char* level;
        const char* jobs;
    };
    // The two thread counts of a level stand next to each other, and the single-threaded build
    // sets the bytes that the build with eight threads must match.
    const Case cases[] = {{"-1", "-j1"}, {"-1", "-j8"}, {"-6", "-j1"}, {"-6", "-j8"}, {"-9", "-j1"}, {"-9", "-j8"}};
    std::map<std::string, Bytes> volumes;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.jobs);
        // The name is the same for each build, so a difference in the bytes can't come from the
        // volume's name.
        fs::path volume = root_ / "REP.EXE";
        Outcome built = run({SFX_TOOL_PATH, "build", c.level, c.jobs, "-o", volume.string(), tree.string()}, root_);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::uintmax_t archive = fs::file_size(volume) - fs::file_size(SFX_STUB_PATH);
        // Three copies of the noise would take 180000 bytes and two 120000. Staying below 120000
        // proves that one copy is stored, with the packed texts fitting in the room of a second.
        EXPECT_LT(archive, 2 * noise.size());
        Bytes bytes = readBytes(volume);
        // Only builds of the same level are compared, since another level may pack differently.
        // The first build of a level finds no entry and just leaves its bytes for the next.
        if (volumes.count(c.level)) {
            EXPECT_TRUE(volumes[c.level] == bytes);
        }
        volumes[c.level] = bytes;

        // The level and thread count make the name unique, as in "rephere-1-j8", so each
        // extraction starts in an empty directory.
        fs::path here = emptyDirectory(std::string("rephere") + c.level + c.jobs);
        Outcome extracted = run({volume.string()}, here);
        // Sharing the stored bytes does not merge the records: three copies of the noise and three
        // texts still count as six files.
        EXPECT_EQ(extracted.exitCode, 6);
        EXPECT_EQ(treeFiles(here, false), treeFiles(tree, true));
    }
}

TEST_F(VolumeRunTest, BuildReportsItsErrorsAndLeavesNoVolume) {
    fs::path tree = emptyDirectory("tree");
    // Nine characters before the dot and four behind it are more than an 8.3 name holds, which the
    // --plain row needs for its refusal.
    std::ofstream(tree / "long-name.text") << "x";
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        const char* stdoutHas;  // nullptr: nothing on standard output
        const char* stderrHas;
    };
    const std::string volume = (root_ / "OUT.EXE").string();
    // The exit codes fall into three classes: 1 where the command line is understood but the build
    // can't be done, 2 where the command line itself is wrong, 0 for help. THIRTEEN_CHAR is one
    // character longer than the 12 of a full 8.3 name. In the row with "-j" and no number, the
    // tree's path is taken as the count.
    const Case cases[] = {
        {{SFX_TOOL_PATH, "build", "--plain", "-o", volume, tree.string()}, 1, nullptr, "long-name.text"},
        {{SFX_TOOL_PATH, "build", "-o", volume, (root_ / "missing").string()}, 1, nullptr, "missing"},
        {{SFX_TOOL_PATH, "build", "-o", volume, SAMPLE_TREE.string(), "--stub", volume}, 1, nullptr, "stub"},
        {{SFX_TOOL_PATH, "build", "--target", "dos", "-o", (root_ / "THIRTEEN_CHAR").string(), SAMPLE_TREE.string()},
         1, nullptr,
         "THIRTEEN_CHAR"},
        {{SFX_TOOL_PATH, "build", SAMPLE_TREE.string()}, 2, nullptr, "-o VOLUME"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "--level", "9", SAMPLE_TREE.string()}, 2, nullptr, "--level"},
        // A thread count is a whole number from 1 on; a level is one digit from 1 to 9.
        {{SFX_TOOL_PATH, "build", "-o", volume, "-j", "0", SAMPLE_TREE.string()}, 2, nullptr, "'--jobs' needs a count"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "--jobs=many", SAMPLE_TREE.string()}, 2, nullptr,
         "'--jobs' needs a count"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "-j", SAMPLE_TREE.string()}, 2, nullptr, "'--jobs' needs a count"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "-0", SAMPLE_TREE.string()}, 2, nullptr, "'-0'"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "-10", SAMPLE_TREE.string()}, 2, nullptr, "'-10'"},
        // An option given twice, in any of its forms, is refused rather than one of
        // them guessed at; an empty value names nothing.
        {{SFX_TOOL_PATH, "build", "-o", volume, "-o", volume, SAMPLE_TREE.string()}, 2, nullptr,
         "'--output' given twice"},
        {{SFX_TOOL_PATH, "build", "--output=" + volume, "-o" + volume, SAMPLE_TREE.string()}, 2, nullptr,
         "'--output' given twice"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "--stub", SFX_STUB_PATH, "--stub=" + std::string(SFX_STUB_PATH),
          SAMPLE_TREE.string()},
         2, nullptr, "'--stub' given twice"},
        {{SFX_TOOL_PATH, "build", "--output=", SAMPLE_TREE.string()}, 2, nullptr, "'--output' needs a value"},
        {{SFX_TOOL_PATH, "build", "-o", "", SAMPLE_TREE.string()}, 2, nullptr, "'--output' needs a value"},
        {{SFX_TOOL_PATH, "build", "-o", volume, "--stub=", SAMPLE_TREE.string()}, 2, nullptr,
         "'--stub' needs a value"},
        {{SFX_TOOL_PATH, "frobnicate"}, 2, nullptr, "frobnicate"},
        {{SFX_TOOL_PATH}, 2, nullptr, "Usage"},
        {{SFX_TOOL_PATH, "--help"}, 0, "build", ""},
        {{SFX_TOOL_PATH, "build", "--help"}, 0, "-o VOLUME", ""},
    };
    // The rows share one output path and run in turn without cleaning up, so a volume left by any
    // of them is still there for the listing at the end.
    for (const Case& c : cases) {
        Outcome outcome = run(c.argv, root_);
        std::string command = c.argv.size() > 1 ? c.argv[1] + " " + c.argv.back() : "(none)";
        EXPECT_EQ(outcome.exitCode, c.exitCode) << command;
        // A row without expected text demands silence: errors must go to standard error alone.
        if (c.stdoutHas)
            EXPECT_NE(outcome.out.find(c.stdoutHas), std::string::npos) << command << ": " << outcome.out;
        else
            EXPECT_TRUE(outcome.out.empty()) << command;
        EXPECT_NE(outcome.err.find(c.stderrHas), std::string::npos) << command << ": " << outcome.err;
    }
    // Nothing but the tree and the test's own scratch files: no volume, no temporary.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_)) left.insert(entry.path().filename().string());
    // The whole set is compared, so a leftover under any name fails the test, not just OUT.EXE.
    EXPECT_EQ(left, (std::set<std::string>{"scratch", "tree"}));
}

TEST_F(VolumeRunTest, BuildTakesItsVolumeInEveryFormOfTheOption) {
    // The same name in directories of its own: the volumes must be the same bytes.
    struct Form {
        const char* option;
        bool joined;  // the value in the same argument
    };
    // The value is glued on without a separator, so the long joined form carries its own equals
    // sign while "-o" is followed directly by the path.
    const Form forms[] = {{"-o", false}, {"-o", true}, {"--output", false}, {"--output=", true}};
    std::vector<Bytes> volumes;
    for (const Form& form : forms) {
        SCOPED_TRACE(std::string(form.option) + (form.joined ? "PATH" : " PATH"));
        // The number of volumes read so far numbers the directories, form0 to form3, while the
        // file name stays SAMPLE.EXE.
        fs::path volume = emptyDirectory("form" + std::to_string(volumes.size())) / "SAMPLE.EXE";
        std::vector<std::string> argv = {SFX_TOOL_PATH, "build"};
        if (form.joined)
            argv.push_back(form.option + volume.string());
        else
            argv.insert(argv.end(), {form.option, volume.string()});
        argv.push_back(SAMPLE_TREE.string());
        Outcome built = run(argv, root_);
        EXPECT_EQ(built.exitCode, 0) << built.err;
        volumes.push_back(readBytes(volume));
        EXPECT_FALSE(volumes.back().empty());
        // Every form is held against the first; in the first round the volume is compared with
        // itself.
        EXPECT_TRUE(volumes.back() == volumes.front());
    }
}

TEST_F(VolumeRunTest, HostileNamesLandNowhereOutsideTheDestination) {
    using namespace sfx::testing;
    // Members first, then the directory behind them: the trailer finds it anywhere.
    RawVolume raw(stub());
    // Records refer to members by offset, so the members must be appended before any group is
    // built. One member serves all the hostile names.
    std::uint32_t evil = raw.append(storedMember("evil"));
    std::uint32_t fine = raw.append(storedMember("fine"));
    // These are a parent step, a leading backslash, a drive, a vertical bar and a slash. The bar
    // matters because upper-casing lowers it by 0x20, from 0x7C to 0x5C, which is the backslash.
    const std::string hostileFiles[] = {"..\\UP.TXT", "\\SFXE2ERT.TXT", "C:DRIVE.TXT", "..|BAR.TXT", "A/B.TXT"};
    std::vector<RawRecord> top;
    for (const std::string& name : hostileFiles) top.push_back({name, evil});
    top.push_back({"OK.TXT", fine});
    const std::vector<RawRecord> one = {{"X.TXT", evil}};
    // These groups carry link 0 and serve only to measure lengths; the ones that go into the
    // volume are built again below with their real links.
    Bytes first = groupBytes(0, "", top);
    Bytes up = groupBytes(0, "..\\", one);
    Bytes bar = groupBytes(0, "SUB|..|..|", one);
    // Offsets count from the directory's start, with the first group at 8. Groups of 100, 30 and
    // 40 bytes would give a = 108, b = 138 and c = 178, the last being the end of the third group.
    // The groups must be appended in this same order.
    std::uint16_t a = std::uint16_t(8 + first.size()), b = std::uint16_t(a + up.size()),
                  c = std::uint16_t(b + bar.size());
    Bytes body = groupBytes(a, "", top);
    appendBytes(body, groupBytes(b, "..\\", one));
    appendBytes(body, groupBytes(c, "SUB|..|..|", one));
    std::uint32_t directory = raw.append(directoryBytes(body));
    raw.appendTrailer(directory);

    fs::path box = emptyDirectory("box");
    fs::path volume = volumeFile(box / "HOSTILE.EXE", raw.bytes);
    fs::path destination = emptyDirectory("box/inner/dest");
    // The destination lies two levels below the box, so a file that escaped by one or two parent
    // steps would still land inside the box and show in the listing below.
    Outcome outcome = run({volume.string(), "dest"}, box / "inner");
    // Only OK.TXT counts; the five hostile names and the files of both hostile groups are refused.
    EXPECT_EQ(outcome.exitCode, 1);
    std::string lines = reportLines(outcome.out);
    EXPECT_NE(lines.find("DEST\\OK.TXT\n\r"), std::string::npos) << lines;
    EXPECT_NE(lines.find("DEST\\..\\UP.TXT Open File Error!\n\r"), std::string::npos) << lines;
    EXPECT_EQ(treeFiles(box, false), (std::map<std::string, std::string>{
                                         {"HOSTILE.EXE", std::string(raw.bytes.begin(), raw.bytes.end())},
                                         {"inner/dest/OK.TXT", "fine"}}));
    // The name with the leading backslash would land in the root of the file system, which the
    // listing of the box can't show.
    EXPECT_FALSE(fs::exists("/SFXE2ERT.TXT"));
}

TEST_F(VolumeRunTest, ARecordNamedLikeTheVolumeLeavesItWhole) {
    using namespace sfx::testing;
    // The record that must be refused comes first, so that NEXT.TXT shows the run going on behind
    // it.
    BuiltVolume built = buildVolume(stub(), {{"", {{"VOL.EXE", storedMember("overwritten")},
                                                   {"NEXT.TXT", storedMember("next")}}}});
    fs::path dir = emptyDirectory("beside");
    // Lower case on disk: the record's upper-case name still finds it.
    fs::path volume = volumeFile(dir / "vol.exe", built.bytes);
    // No destination is given, so the files go to the current directory, where the volume itself
    // lies.
    Outcome outcome = run({volume.string()}, dir);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(reportLines(outcome.out), "VOL.EXE Open File Error!\n\rNEXT.TXT\n\r");
    EXPECT_EQ(readBytes(volume), built.bytes);
    EXPECT_EQ(readText(dir / "NEXT.TXT"), "next");
}

TEST_F(VolumeRunTest, ALinkAtAFilesNameIsReplacedNotWrittenThrough) {
    using namespace sfx::testing;
    // Three records meet something at their own name and the fourth meets a link at its group's
    // directory. The first three are to be written, the fourth refused, which makes the exit code
    // 3.
    BuiltVolume built = buildVolume(stub(), {{"", {{"README.TXT", storedMember("from the volume")},
                                                   {"HARD.TXT", storedMember("hard")},
                                                   {"FIFO.TXT", storedMember("fifo")}}},
                                             {"SUB\\", {{"A.TXT", storedMember("a")}}}});
    fs::path volume = volumeFile(root_ / "LINKS.EXE", built.bytes);
    fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "untouched";
    fs::path outside = emptyDirectory("outside");
    fs::path dest = emptyDirectory("dest");
    fs::create_symlink(victim, dest / "README.TXT");
    fs::create_directory_symlink(outside, dest / "SUB");  // a group's directory below the destination
    // A hard link is the same file under a second name: writing into it in place would change the
    // victim, so the name has to be given a new file.
    fs::create_hard_link(victim, dest / "HARD.TXT");
    ASSERT_EQ(mkfifo((dest / "FIFO.TXT").c_str(), 0644), 0);  // no reader: an open would wait
    Outcome outcome = run({volume.string(), dest.string()}, root_);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_NE(outcome.out.find("\\SUB\\A.TXT Open File Error!\n\r"), std::string::npos) << outcome.out;
    EXPECT_EQ(readText(victim), "untouched");
    for (const char* name : {"README.TXT", "HARD.TXT", "FIFO.TXT"}) {
        // The status is that of the entry itself; following the link would report the victim as a
        // regular file and hide a link left in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / name))) << name;
        // A count of 1 shows a file of its own. Had HARD.TXT been truncated and rewritten, it
        // would still share its data with the victim and count 2.
        EXPECT_EQ(fs::hard_link_count(dest / name), 1u) << name;
    }
    EXPECT_EQ(readText(dest / "README.TXT"), "from the volume");
    EXPECT_EQ(readText(dest / "HARD.TXT"), "hard");
    EXPECT_EQ(readText(dest / "FIFO.TXT"), "fifo");
    EXPECT_TRUE(fs::is_empty(outside));
}

// A spec typed where the destination goes, or a request for help, makes no directory.
TEST_F(VolumeRunTest, ADestinationThatDosRefusesMakesNoDirectory) {
    using namespace sfx::testing;
    BuiltVolume built = buildVolume(stub(), {{"", {{"README.TXT", storedMember("r")}}},
                                             {"SUB\\", {{"A.TXT", storedMember("a")}}}});
    fs::path volume = volumeFile(root_ / "HELP.EXE", built.bytes);
    fs::path here = emptyDirectory("typed");
    // One destination is a bare pattern, the other an absolute path whose directory exists and
    // only whose last part is refused.
    for (const std::string& destination : {std::string("*.TXT"), (here / "?").string()}) {
        Outcome outcome = run({volume.string(), destination}, here);
        EXPECT_EQ(outcome.exitCode, 0) << destination;
        // Each file is still reported as a failed create, in the top group and in the group with a
        // directory, and none is counted.
        EXPECT_NE(outcome.out.find("README.TXT Open File Error!\n\r"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("SUB\\A.TXT Open File Error!\n\r"), std::string::npos) << outcome.out;
        EXPECT_TRUE(fs::is_empty(here)) << destination;
    }
}

TEST_F(VolumeRunTest, AFileSizeLimitIsAFailedWriteNotTheEndOfTheRun) {
    using namespace sfx::testing;
    // The content is larger than the 65536 bytes the run may write to one file, while its
    // neighbours fit easily.
    const std::string big(100000, 'b');
    BuiltVolume built = buildVolume(stub(), {{"", {{"SMALL.TXT", storedMember("small")},
                                                   {"BIG.BIN", storedMember(big)},
                                                   {"AFTER.TXT", storedMember("after")}}}});
    fs::path volume = volumeFile(root_ / "LIMITED.EXE", built.bytes);
    fs::path here = emptyDirectory("limited");
    // On Linux, going past a file size limit raises a signal that ends the process by default, so
    // the stub has to outlast it to report the error and go on to AFTER.TXT.
    Outcome outcome = runProcess({volume.string()}, here, scratch_, false, 65536);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(reportLines(outcome.out), "SMALL.TXT\n\rBIG.BIN Write File Error!\n\rAFTER.TXT\n\r");
    EXPECT_EQ(readText(here / "AFTER.TXT"), "after");
    // The part written up to the limit stays on disk, though the file is not counted.
    EXPECT_EQ(fs::file_size(here / "BIG.BIN"), 65536u);
}

#ifdef SFX_STANDALONE_STUB
// The stub links no shared library: no interpreter and no dynamic section, so a volume
// runs wherever a Linux kernel does, with nothing installed beside it; and it stays
// small, since every volume carries it.
TEST_F(VolumeRunTest, TheStubNeedsNoLibraryAndStaysSmall) {
    Bytes stubBytes = stub();
    EXPECT_LE(stubBytes.size(), 65536u);
    // The header is copied out of the bytes next, so a shorter stub must stop the test here.
    ASSERT_GE(stubBytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    // The bytes are copied into a header rather than viewed through a cast pointer, which would
    // break the aliasing and alignment rules.
    std::memcpy(&header, stubBytes.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    // ET_EXEC is a program linked for fixed addresses; a position-independent one would be marked
    // ET_DYN.
    EXPECT_EQ(header.e_type, ET_EXEC);
    // The whole program header table must lie within the stub before the loop reads it. With 4
    // entries of 56 bytes at offset 64 it ends at 288.
    ASSERT_LE(header.e_phoff + std::size_t(header.e_phnum) * sizeof(Elf64_Phdr), stubBytes.size());
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, stubBytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // An interpreter segment would make the kernel load a dynamic linker first, and the empty
        // root below has none.
        EXPECT_NE(segment.p_type, PT_INTERP) << "segment " << i;
        EXPECT_NE(segment.p_type, PT_DYNAMIC) << "segment " << i;
    }

    // In an empty root holding nothing but the volume (no /proc either, so the stub
    // opens its own name from the fallback field), as root may arrange it.
    if (geteuid() != 0) GTEST_SKIP() << "an empty root needs chroot, which needs root";
    using namespace sfx::testing;
    BuiltVolume built = buildVolume(stubBytes, {{"", {{"README.TXT", storedMember("alone")}}},
                                                {"SUB\\", {{"A.TXT", storedMember("a")}}}});
    fs::path jail = emptyDirectory("jail");
    volumeFile(jail / "SFXSTUB", built.bytes);  // the stub's own fallback name, unset
    fs::path console = scratch_ / "jail.out";
    pid_t pid = fork();
    if (pid == 0) {
        // The console file lies outside the jail, so it is opened before chroot puts its path out
        // of reach; the descriptor stays usable afterwards.
        int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // chroot does not move the working directory, so the change to the new root must follow
        // it. Without that, the files would be extracted outside the jail.
        if (out < 0 || chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        // The alarm survives execve. A stub that hangs is ended by the signal, which then fails
        // the check for a normal exit in the parent.
        alarm(RUN_TIME_LIMIT);
        char program[] = "/SFXSTUB";
        char* argv[] = {program, nullptr};
        char* environment[] = {nullptr};
        execve(program, argv, environment);
        // Reached only if execve fails. 126 tells that apart from 127, the failed preparation
        // above.
        _exit(126);
    }
    int status = 0;
    // The child must have ended before its exit code, its console file and the extracted files are
    // read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(reportLines(readText(console)), "README.TXT\n\rSUB\\A.TXT\n\r");
    EXPECT_EQ(readText(jail / "README.TXT"), "alone");
    // The group's directory did not exist in the jail, so the stub has made it itself.
    EXPECT_EQ(readText(jail / "SUB" / "A.TXT"), "a");
}
#endif

}  // namespace
