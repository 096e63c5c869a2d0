// sfx build --volume-size as a user runs it: a set of volumes that, each run as the
// stub, give back the whole tree.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_helpers.h"

namespace fs = std::filesystem;
using sfx::testing::Outcome;
using sfx::testing::readText;
using sfx::testing::treeFiles;

namespace {

class BuildSetTest : public sfx::testing::BuildTest {};

TEST_F(BuildSetTest, ATreeSplitOverThreeVolumesExtractsVolumeByVolume) {
    // Six files of noise, stored, two to a volume; DOCS\ is split over two volumes.
    const char* names[] = {"a.bin", "docs/b.bin", "docs/c.bin", "docs/d.bin", "src/e.bin", "src/f.bin"};
    std::uint32_t seed = 7;
    for (const char* name : names) file(name, sfx::testing::noise(15000, seed++));
    const std::string stub = sfx::testing::stubBytes();
    const std::size_t limit = stub.size() + 32000;
    fs::path out = emptyDirectory("out");
    Outcome built = build({"--volume-size", std::to_string(limit), "-o", (out / "SET.EXE").string(), tree_.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("3 volumes written"), std::string::npos) << built.out;

    const std::vector<std::string> volumes = {"SET_1.EXE", "SET_2.EXE", "SET_3.EXE"};
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(out)) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, volumes);

    // Each volume run in turn, in one directory: its own files, the tree once whole.
    const std::vector<std::string> lines = {"A.BIN\n\rDOCS\\B.BIN\n\r", "DOCS\\C.BIN\n\rDOCS\\D.BIN\n\r",
                                            "SRC\\E.BIN\n\rSRC\\F.BIN\n\r"};
    const std::size_t nameAt = sfx::testing::stubNameOffset();
    fs::path here = emptyDirectory("here");
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        std::string volume = readText(out / volumes[v]);
        EXPECT_LE(volume.size(), limit) << volumes[v];
        // The stub as built, with the volume's own name in its field and nothing else changed.
        std::string expectedStub = stub;
        expectedStub.replace(nameAt, 13, volumes[v] + std::string(13 - volumes[v].size(), '\0'));
        EXPECT_EQ(volume.substr(0, stub.size()), expectedStub) << volumes[v];

        Outcome extracted = run({(out / volumes[v]).string()}, here);
        EXPECT_EQ(extracted.exitCode, 2) << volumes[v];
        EXPECT_NE(extracted.out.find(lines[v]), std::string::npos) << extracted.out;
    }
    EXPECT_EQ(treeFiles(here, false), treeFiles(tree_, true));

    // sfx extract, given the first volume, finds the others and gives the whole tree,
    // under its own names from the extension block, or the stored ones with --dos-names.
    fs::path whole = root_ / "whole";
    Outcome extracted = run({SFX_TOOL_PATH, "extract", "-q", (out / "SET_1.EXE").string(), "-C", whole.string()}, root_);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(treeFiles(whole, false), treeFiles(tree_, false));
    fs::path stored = root_ / "stored";
    extracted = run({SFX_TOOL_PATH, "extract", "-q", "--dos-names", (out / "SET_1.EXE").string(), "-C", stored.string()},
                    root_);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(treeFiles(stored, false), treeFiles(tree_, true));

    // Built again elsewhere: the same bytes.
    fs::path again = emptyDirectory("again");
    ASSERT_EQ(build({"--volume-size", std::to_string(limit), "-q", "-o", (again / "SET.EXE").string(), tree_.string()})
                  .exitCode,
              0);
    for (const std::string& volume : volumes) EXPECT_EQ(readText(again / volume), readText(out / volume)) << volume;
}

TEST_F(BuildSetTest, AHostTargetTakesAnyNameAndSaysWhatItsNameFieldHolds) {
    const char* names[] = {"a.bin", "docs/b.bin", "docs/c.bin"};
    std::uint32_t seed = 3;
    for (const char* name : names) file(name, sfx::testing::noise(15000, seed++));
    const std::size_t nameAt = sfx::testing::stubNameOffset();
    const std::string limit = std::to_string(sfx::testing::stubBytes().size() + 16000);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> volumes;
        std::vector<std::string> fields;  // what each stub's name field holds
        std::string note;
    };
    const Case cases[] = {
        {{}, {"my-long-archive-name.run"}, {"MY-LONG-.RUN"}, "which holds MY-LONG-.RUN instead"},
        {{"--volume-size", limit},
         {"my-long-archive-name_1.run", "my-long-archive-name_2.run", "my-long-archive-name_3.run"},
         {"MY-LON_1.RUN", "MY-LON_2.RUN", "MY-LON_3.RUN"},
         "which holds MY-LON_1.RUN to MY-LON_3.RUN instead"},
    };
    for (const Case& c : cases) {
        fs::path out = emptyDirectory("out");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", (out / "my-long-archive-name.run").string(), tree_.string()});
        Outcome built = build(arguments);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        EXPECT_NE(built.out.find(c.note), std::string::npos) << built.out;
        // Each volume run as a program finds itself by its path, whatever its name.
        fs::path here = emptyDirectory("here");
        for (std::size_t v = 0; v < c.volumes.size(); ++v) {
            const std::string volume = readText(out / c.volumes[v]);
            EXPECT_EQ(volume.substr(nameAt, 13), c.fields[v] + std::string(13 - c.fields[v].size(), '\0'));
            EXPECT_GT(run({(out / c.volumes[v]).string()}, here).exitCode, 0) << c.volumes[v];
        }
        EXPECT_EQ(treeFiles(here, false), treeFiles(tree_, true));
        // sfx extract finds a set's other volumes by their names.
        fs::path whole = root_ / "whole";
        Outcome extracted =
            run({SFX_TOOL_PATH, "extract", "-q", (out / c.volumes[0]).string(), "-C", whole.string()}, root_);
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(treeFiles(whole, false), treeFiles(tree_, false));
        fs::remove_all(out), fs::remove_all(here), fs::remove_all(whole);
    }
    // A DOS stub opens its volume by that field: a name it cannot hold is refused, a
    // set's before anything is packed.
    Outcome refused = build({"--target", "dos", "-o", (root_ / "my-long-archive-name.run").string(), tree_.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("give -o a name of at most 12 characters"), std::string::npos) << refused.err;
    const std::string dosLimit = std::to_string(fs::file_size(fs::path(SFX_STUB_PATH).parent_path() / "SFXSTUB.EXE") + 16000);
    refused = build({"--target", "dos", "--volume-size", dosLimit, "-o", (root_ / "LONGNAME.EXE").string(), tree_.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("volume 3 would be named LONGNAME_3.EXE"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("at most 6 characters before its extension"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(root_ / "my-long-archive-name.run"));
    EXPECT_FALSE(fs::exists(root_ / "LONGNAME_1.EXE"));
}

TEST_F(BuildSetTest, AVolumeLeftFromAnEarlierLongerSetIsNamedInAWarning) {
    file("a.bin", sfx::testing::noise(15000, 1));
    file("b.bin", sfx::testing::noise(15000, 2));
    const std::size_t limit = sfx::testing::stubBytes().size() + 32000;
    fs::path out = emptyDirectory("out");
    const std::vector<std::string> arguments = {"--volume-size", std::to_string(limit), "-o", (out / "SET.EXE").string(),
                                                tree_.string()};
    Outcome fresh = build(arguments);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    ASSERT_TRUE(fs::exists(out / "SET_1.EXE"));
    ASSERT_FALSE(fs::exists(out / "SET_2.EXE")) << "the tree fits one volume";
    EXPECT_EQ(fresh.err.find("earlier build"), std::string::npos) << fresh.err;

    // The next number's volume from before: no part of this set, and said so.
    const std::string older = "an older volume";
    sfx::testing::writeBytes(out / "SET_2.EXE", sfx::testing::Bytes(older.begin(), older.end()));
    Outcome again = build(arguments);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("SET_2.EXE"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("is left from an earlier build"), std::string::npos) << again.err;
}

TEST_F(BuildSetTest, APackedSetKeepsEveryVolumeWithinItsSize) {
    // Five files of text that packs and noise that does not, 3 MB in all: more than
    // one volume of the stub and 1 MB holds, packed. (A sanitizer's stub is too large
    // for a floppy.)
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 100000) + " of some text\n";
    for (int i = 0; i < 5; ++i)
        file("text/part" + std::to_string(i) + ".txt", text + sfx::testing::noise(300000, i));
    fs::path out = emptyDirectory("set");
    const std::size_t limit = sfx::testing::stubBytes().size() + (1 << 20);
    Outcome built = build({"--volume-size", std::to_string(limit), "-o", (out / "DISK.EXE").string(), tree_.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    fs::path here = emptyDirectory("fromset");
    EXPECT_GE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_LE(fs::file_size(entry.path()), limit) << entry.path();
        run({entry.path().string()}, here);
    }
    EXPECT_EQ(treeFiles(here, false), treeFiles(tree_, true));
}

TEST_F(BuildSetTest, ASetWrittenIntoItsOwnTreeLeavesItsVolumesOut) {
    file("a.bin", sfx::testing::noise(15000, 1));
    file("b.bin", sfx::testing::noise(15000, 2));
    file("SET_9.TXT", "not a volume of the set: kept");
    const std::string limit = std::to_string(sfx::testing::stubBytes().size() + 16000);
    // The tree's own mtime changes as the set is written into it: --mtime keeps every
    // mtime the same.
    const std::vector<std::string> arguments = {"-q", "--mtime", "@1000000000", "--short-names", "--name-map",
                                                (tree_ / "set.map").string(),
                                                "--volume-size", limit, "-o", (tree_ / "SET.EXE").string(),
                                                tree_.string()};
    ASSERT_EQ(build(arguments).exitCode, 0);
    std::string first = readText(tree_ / "SET_1.EXE");
    // Built again over the tree that now holds the set and the map: the same bytes.
    Outcome again = build(arguments);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readText(tree_ / "SET_1.EXE"), first);
    EXPECT_FALSE(fs::exists(tree_ / "SET_4.EXE"));
    EXPECT_NE(first.find("not a volume of the set: kept"), std::string::npos);
}

}  // namespace
