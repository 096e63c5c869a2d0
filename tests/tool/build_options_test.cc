// sfx build's options and errors as a user meets them: short names, exclusion, a stub
// taken from a volume, the summary and the warnings, and errors that name the problem.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_helpers.h"
#include "common/escaped_text.h"

namespace fs = std::filesystem;
using sfx::testing::Outcome;
using sfx::testing::readText;
using sfx::testing::treeFiles;

namespace {

// Adds nothing to BuildTest but a suite name; each test still gets a fresh root_ with its own
// tree_ and scratch_.
class BuildOptionsTest : public sfx::testing::BuildTest {};

// The map as --name-map writes it: host path -> stored path, the host path's escapes
// undone, so that it comes back byte for byte.
std::map<std::string, std::string> readMap(const std::string& text) {
    std::map<std::string, std::string> map;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The stored path stands before the tab, the escaped host path behind it. A line without a
        // tab fails the expectation but is still read: npos + 1 is 0, so the whole line serves as
        // both halves.
        std::size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        std::optional<std::string> host = sfx::common::unescapedText(line.substr(tab + 1));
        EXPECT_TRUE(host.has_value()) << line;
        // Host paths that cannot be unescaped land under the empty key, so the rest of the map is
        // still read after the failure is recorded.
        map[host.value_or("")] = line.substr(0, tab);
    }
    return map;
}

TEST_F(BuildOptionsTest, ShortNamesMakeATreeOfLongClashingAndOddNamesExtractable) {
    // README.md and readme.MD differ only in case, so the tree needs a file system that tells them
    // apart. A file's index in this list is also its contents, which later shows that each name
    // led to the right file.
    const std::vector<std::string> names = {
        "copyright",           "changelog.Debian.gz", "changelog.gz",       "README.md",
        "readme.MD",           "with space.txt",      "caf\xc3\xa9.txt",    "libstdc++-12/copyright",
        "libstdc++-12/x~1.txt", ".hidden",            "a.b.c.d",            "Long Directory Name/deeper one/file.text",
        "Long Directory Name/deeper two/file.text", "back\\slash.txt", "tab\tand\nline.txt",
    };
    for (std::size_t i = 0; i < names.size(); ++i) file(names[i], "contents " + std::to_string(i));
    fs::path volume = root_ / "SHORT.EXE";
    Outcome built = build({"--short-names", "--name-map", (root_ / "map.txt").string(), "-o", volume.string(),
                           tree_.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("mapped to 8.3 names, the map in"), std::string::npos) << built.out;

    // The map is printable ASCII, a name's other bytes escaped.
    const std::string mapText = readText(root_ / "map.txt");
    for (char c : mapText) EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
    EXPECT_NE(mapText.find("\tcaf\\xC3\\xA9.txt\n"), std::string::npos) << mapText;
    // Each file comes back under its host path with each mapped component replaced.
    std::map<std::string, std::string> map = readMap(mapText);
    fs::path here = emptyDirectory("here");
    Outcome extracted = run({volume.string()}, here);
    // A volume exits with the number of files it extracted, here 15.
    EXPECT_EQ(extracted.exitCode, int(names.size()));
    std::map<std::string, std::string> files = treeFiles(here, false);
    EXPECT_EQ(files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Both grow by one component per round: `prefix` is the host path so far with its final
        // '/', `stored` the stored path so far with its final '\'.
        std::string stored, prefix;
        std::istringstream parts(names[i]);
        for (std::string part; std::getline(parts, part, '/');) {
            bool last = prefix.size() + part.size() == names[i].size();
            std::string host = prefix + part + (last ? "" : "/");
            // The map lists a directory with its final '/', so the key for that first part is
            // "libstdc++-12/".
            auto mapped = map.find(host);
            // A mapped value is the whole stored path, so the parent's part is cut off by its
            // length. A component that is not in the map was valid already and keeps its name.
            std::string component = mapped != map.end() ? mapped->second.substr(stored.size()) : part;
            // Unmapped names are stored in upper case; just the ASCII letters change.
            for (char& c : component) c = char(c >= 'a' && c <= 'z' ? c - 0x20 : c);
            // A mapped directory may end in the separator, which the next line adds itself;
            // dropping it here avoids a double one.
            if (!last && component.back() == '\\') component.pop_back();
            stored += component + (last ? "" : "\\");
            prefix = host;
        }
        std::string path = stored;
        // The stored separator '\' becomes '/' on disk, where the extracted tree is read.
        for (char& c : path) c = c == '\\' ? '/' : c;
        // Indexing adds an empty entry for a path that was not extracted, so a missing file shows
        // as a difference in contents and the loop goes on.
        EXPECT_EQ(files[path], "contents " + std::to_string(i)) << names[i] << " as " << stored;
        // Clashes are numbered with '_', and even the source name x~1.txt has to lose its tilde.
        for (char c : path) EXPECT_NE(c, '~') << path;
    }
    // Six letters, an underscore and a digit keep the base name within eight characters.
    EXPECT_EQ(map.at("changelog.gz"), "CHANGE_1.GZ");
    EXPECT_EQ(map.at("readme.MD"), "README_1.MD");
    EXPECT_FALSE(map.count("README.md"));  // valid, and first: not mapped

    // Deterministic: the same volume and the same map, here printed since no file is named.
    Outcome again = build({"--short-names", "-o", (root_ / "AGAIN.EXE").string(), tree_.string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The map is printed ahead of the summary, so it is compared with the start of the output.
    EXPECT_EQ(again.out.substr(0, mapText.size()), mapText);
    std::string first = readText(volume), second = readText(root_ / "AGAIN.EXE");
    std::size_t nameAt = sfx::testing::stubNameOffset();
    // The two volumes carry their own names, SHORT.EXE and AGAIN.EXE, in the 13-byte field. It is
    // blanked in both, after which the rest must match byte for byte.
    first.replace(nameAt, 13, 13, '\0');
    second.replace(nameAt, 13, 13, '\0');
    EXPECT_EQ(first, second);
}

TEST_F(BuildOptionsTest, ErrorsNameTheProblemAndLeaveNothing) {
    file("docs/a.txt", "a");
    // Noise does not pack, so this file needs about 40000 bytes in a volume, while the size limit
    // `tiny` leaves 20000 beyond the stub.
    file("big.bin", sfx::testing::noise(40000, 3));
    // Serves two cases: as a parent directory it makes the output path impossible, and as a file
    // it is no volume to take a stub from.
    fs::path notADirectory = root_ / "plain";
    std::ofstream(notADirectory) << "x";
    const std::string volume = (root_ / "OUT.EXE").string();
    const std::string tiny = std::to_string(sfx::testing::stubBytes().size() + 20000);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // In the cases below, 2 stands for a command line that is wrong in itself, and 1 for a run
        // that fails on its files or names.
        int exitCode;
        std::vector<std::string> stderrHas;
    };
    const Case cases[] = {
        {"a missing source", {"-o", volume, (root_ / "missing").string()}, 1, {"missing' does not exist"}},
        {"an unwritable output", {"-o", (notADirectory / "OUT.EXE").string(), tree_.string()}, 1,
         {"plain/OUT.EXE", "Not a directory"}},
        {"a file larger than the volume size", {"--volume-size", tiny, "-o", volume, tree_.string()}, 1,
         {"big.bin", "a larger --volume-size"}},
        {"an unknown option", {"--frobnicate", "-o", volume, tree_.string()}, 2, {"unknown option '--frobnicate'"}},
        {"a bad size", {"--volume-size", "1.3Q", "-o", volume, tree_.string()}, 2, {"--volume-size 1.3Q"}},
        {"a name map without short names", {"--plain", "--name-map", "m", "-o", volume, tree_.string()}, 2,
         {"--short-names"}},
        {"two stubs", {"--stub", "a", "--stub-from", "b", "-o", volume, tree_.string()}, 2, {"--stub"}},
        {"a volume's name longer than its name field",
         {"--target", "dos", "-o", (root_ / "my-long-archive-name.run").string(), tree_.string()}, 1,
         {"12-character name field", "give -o a name of at most 12 characters"}},
        {"a stub that is not there", {"--stub", (root_ / "nostub").string(), "-o", volume, tree_.string()}, 1,
         {"nostub"}},
        {"a volume that gives no stub", {"--stub-from", notADirectory.string(), "-o", volume, tree_.string()}, 1,
         {"cannot take the stub of", "plain"}},
    };
    for (const Case& c : cases) {
        Outcome outcome = build(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what << ": " << outcome.err;
        for (const std::string& text : c.stderrHas)
            EXPECT_NE(outcome.err.find(text), std::string::npos) << c.what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("sfx build: error: "), std::string::npos) << c.what;
        // Errors go to standard error alone, so a caller that reads standard output gets nothing
        // from a failed build.
        EXPECT_TRUE(outcome.out.empty()) << c.what << ": " << outcome.out;
    }
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_)) left.insert(entry.path().filename().string());
    // Comparing the whole listing also catches a temporary or half-written file left under another
    // name. "scratch" and "tree" come from SetUp, "plain" from this test.
    EXPECT_EQ(left, (std::set<std::string>{"plain", "scratch", "tree"}));
}

TEST_F(BuildOptionsTest, EveryBadNameInOneRunWithTheFix) {
    file("first-long-name.txt", "1");
    file("sub/second-long-name.txt", "2");
    file("sub/ok.txt", "3");
    fs::create_directories(tree_ / "sub" / "pipes");
    // Opening a FIFO that has no writer normally blocks, so the build has to tell it by its type
    // instead of reading it.
    mkfifo((tree_ / "sub" / "pipes" / "fifo").c_str(), 0644);
    Outcome outcome = build({"--plain", "-o", (root_ / "OUT.EXE").string(), tree_.string()});
    EXPECT_EQ(outcome.exitCode, 1);
    // The three problems are the two long names and the FIFO; ok.txt is valid as it stands. All
    // must appear in one run, so that a user need not fix them one by one.
    for (const char* text : {"first-long-name.txt", "second-long-name.txt", "--short-names", "is a FIFO",
                             "--exclude 'sub/pipes/fifo'", "3 problems in"})
        EXPECT_NE(outcome.err.find(text), std::string::npos) << text << " in " << outcome.err;

    // A name's control bytes are escaped: a newline in it never splits an error line.
    file("sub/two\nlines.txt", "4");
    outcome = build({"--plain", "-o", (root_ / "OUT.EXE").string(), tree_.string()});
    // The newline is byte 0x0A. The next check makes sure that the raw form does not appear as
    // well.
    EXPECT_NE(outcome.err.find("two\\x0Alines.txt'"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("two\nlines"), std::string::npos) << outcome.err;
    // Removed so that the summary below counts three files again.
    fs::remove(tree_ / "sub" / "two\nlines.txt");

    // Following the fixes builds the volume; what was left out is said.
    fs::create_directories(tree_ / "void");
    // Leaving out the FIFO empties "pipes", and "void" was empty from the start, so neither
    // becomes a group. What remains is one file at the top and two in "sub", one byte each: 3
    // files, 2 groups, 3 bytes, with the two long names mapped.
    outcome = build({"--plain", "--short-names", "--exclude", "sub/pipes/fifo", "--exclude", "*.bak", "-o",
                     (root_ / "OUT.EXE").string(), tree_.string()});
    // An empty directory or a pattern that matches nothing is a warning and does not change the
    // exit code.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const char* text : {"sfx build: warning: '", "pipes' holds no file", "void' holds no file",
                             "--exclude '*.bak' matched nothing"})
        EXPECT_NE(outcome.err.find(text), std::string::npos) << text << " in " << outcome.err;
    // The summary: files, groups, bytes, the stored files and why, the volume.
    for (const char* text : {"3 files in 2 groups: 3 bytes in", "3 files stored: 3 not smaller packed",
                             "2 names mapped", "OUT.EXE: ", "1 volume written"})
        EXPECT_NE(outcome.out.find(text), std::string::npos) << text << " in " << outcome.out;
    // No --name-map is given, so without -q the map and the summary would both go to standard
    // output.
    EXPECT_EQ(build({"-q", "--short-names", "--exclude", "fifo", "-o", (root_ / "Q.EXE").string(), tree_.string()})
                  .out,
              "");
}

TEST_F(BuildOptionsTest, TheStubOfAVolumeMadeForDosIsTakenToo) {
    file("a.txt", "for DOS");
    ASSERT_EQ(build({"-q", "--target", "dos", "-o", (root_ / "DOSVOL.EXE").string(), tree_.string()}).exitCode, 0);
    // No --target here: the stub alone decides what kind of volume is made.
    Outcome built = build({"-q", "--stub-from", (root_ / "DOSVOL.EXE").string(), "-o", (root_ / "AGAIN.EXE").string(),
                           tree_.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The same tree behind the same stub: only the name in the field differs.
    std::string first = readText(root_ / "DOSVOL.EXE"), second = readText(root_ / "AGAIN.EXE");
    ASSERT_EQ(first.size(), second.size());
    // The length 11 takes in the NUL behind the 10 characters, which a plain C string would lose.
    // stubNameOffset reads the stub at SFX_STUB_PATH, not the one for DOS, so the field is found
    // by its contents.
    std::size_t at = first.find(std::string("DOSVOL.EXE\0", 11));
    ASSERT_NE(at, std::string::npos);
    // All 13 bytes are copied, the padding behind the name included.
    second.replace(at, 13, first.substr(at, 13));
    EXPECT_EQ(second, first);
    Outcome twice = build({"--target", "dos", "--stub-from", (root_ / "DOSVOL.EXE").string(), "-o",
                           (root_ / "X.EXE").string(), tree_.string()});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("--target and --stub-from both choose the stub"), std::string::npos) << twice.err;
}

TEST_F(BuildOptionsTest, AStubTakenFromAVolume) {
    file("a.txt", "from the first");
    ASSERT_EQ(build({"-q", "-o", (root_ / "FIRST.EXE").string(), tree_.string()}).exitCode, 0);
    // The tree changes between the builds, so a member carried over from FIRST.EXE along with the
    // stub would show.
    fs::remove(tree_ / "a.txt");
    file("b.txt", "from the second");
    const std::string first = readText(root_ / "FIRST.EXE");
    const std::size_t stubSize = sfx::testing::stubBytes().size();
    const std::size_t nameAt = sfx::testing::stubNameOffset();
    // Found by the volume's own name, or at the offset given; renamed, only the offset finds it.
    fs::copy_file(root_ / "FIRST.EXE", root_ / "renamed.exe");
    const std::vector<std::vector<std::string>> ways = {
        {"--stub-from", (root_ / "FIRST.EXE").string()},
        {"--stub-from", (root_ / "renamed.exe").string(), "--name-offset", std::to_string(nameAt)},
    };
    // Both ways must give the same result; the second round writes over the first round's
    // SECOND.EXE.
    for (const auto& way : ways) {
        std::vector<std::string> arguments = way;
        arguments.insert(arguments.end(), {"-q", "-o", (root_ / "SECOND.EXE").string(), tree_.string()});
        Outcome built = build(arguments);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::string second = readText(root_ / "SECOND.EXE");
        // The comparison ends with the stub, since the directory and members behind it belong to
        // another tree.
        std::string expected = first.substr(0, stubSize);
        // Ten characters and three NULs fill the 13-byte field, so nothing of the old name may
        // remain.
        expected.replace(nameAt, 13, std::string("SECOND.EXE\0\0\0", 13));
        EXPECT_EQ(second.substr(0, stubSize), expected);
        fs::path here = emptyDirectory("here");
        // One file extracted gives exit code 1; b.txt arrives as B.TXT because names are stored in
        // upper case.
        EXPECT_EQ(run({(root_ / "SECOND.EXE").string()}, here).exitCode, 1);
        EXPECT_EQ(readText(here / "B.TXT"), "from the second");
        // Without this, the next round could read the B.TXT of this one.
        fs::remove_all(here);
    }
}

TEST_F(BuildOptionsTest, AnInstalledSfxFindsItsStubWhereItWasInstalled) {
    // The layout that cmake --install makes, under a prefix of its own.
    fs::path prefix = emptyDirectory("prefix");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "libexec" / "sfx");
    // copy_file carries the permissions over, so the copy can be run.
    fs::copy_file(SFX_TOOL_PATH, prefix / "bin" / "sfx");
    fs::copy_file(SFX_STUB_PATH, prefix / "libexec" / "sfx" / "sfxstub");
    file("a.txt", "a");
    // build() would start the tool at SFX_TOOL_PATH, so the installed copy is run directly and has
    // to find the stub from its own location.
    const std::vector<std::string> argv = {(prefix / "bin" / "sfx").string(), "build", "-q", "-o",
                                           (root_ / "VOL.EXE").string(), tree_.string()};
    Outcome built = run(argv, root_);
    EXPECT_EQ(built.exitCode, 0) << built.err;
    // The start is enough to recognise the stub; a comparison of the whole would meet the name
    // field, which the build fills in.
    EXPECT_EQ(readText(root_ / "VOL.EXE").substr(0, 64), sfx::testing::stubBytes().substr(0, 64));

    // With the stub gone, the error has to name both places searched, beside the tool and under
    // libexec, and the option that gives a path.
    fs::remove(prefix / "libexec" / "sfx" / "sfxstub");
    Outcome missing = run(argv, root_);
    EXPECT_EQ(missing.exitCode, 1);
    for (const fs::path& place : {prefix / "bin" / "sfxstub", prefix / "libexec" / "sfx" / "sfxstub"})
        EXPECT_NE(missing.err.find(place.string()), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("--stub PATH"), std::string::npos) << missing.err;
}

}  // namespace
