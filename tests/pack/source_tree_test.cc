#include "pack/source_tree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pack/dos_name.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;
using sfx::pack::BuildStatus;
using sfx::pack::VolumePlan;

namespace {

struct NameCase {
    const char* hostName;
    const char* dosName;  // nullptr: refused
};
// Base and extension have limits of their own: 12345678.123 just fits, while 123456789 and
// name.text are each one character over. Apart from upper-casing, nothing is altered to make a
// name fit; it is refused instead.
constexpr NameCase NAME_CASES[] = {
    {"readme.txt", "README.TXT"}, {"A", "A"},           {"12345678.123", "12345678.123"},
    {"x_y-z!.c", "X_Y-Z!.C"},     {"a@b#$%&'().`^", nullptr},
    {"a@b#$%&'", "A@B#$%&'"},     {"123456789", nullptr}, {"name.text", nullptr},
    {"name.", nullptr},           {".hidden", nullptr},   {"a.b.c", nullptr},
    {"sp ace.txt", nullptr},      {"a|b", nullptr},       {"tilde~1.txt", nullptr},
    {"a*b", nullptr},             {"a+b", nullptr},       {"a[1]", nullptr},
    {"caf\xc3\xa9", nullptr},     {"tab\t", nullptr},     {"", nullptr},
    // The characters with a role in a path: a drive's colon, and both separators.
    {"a:b", nullptr},             {"a\\b", nullptr},      {"a/b", nullptr},
};

TEST(DosNameTest, HostNamesBecomeUpperCase83Names) {
    for (const NameCase& c : NAME_CASES) {
        std::string reason;
        std::optional<std::string> name = sfx::pack::toDosName(c.hostName, reason);
        if (c.dosName) {
            // On a refusal value_or puts the reason in place of the name, so the failure output
            // shows why a name expected to pass did not.
            EXPECT_EQ(name.value_or("(refused: " + reason + ")"), c.dosName) << c.hostName;
        } else {
            // The streamed part is evaluated only when the expectation fails, which is when name
            // holds a value, so *name is valid there.
            EXPECT_FALSE(name) << c.hostName << " -> " << *name;
            EXPECT_FALSE(reason.empty());
        }
    }
}

void make(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "t";
}

class SourceTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratchDirectory_.path();
        // A fatal failure in SetUp keeps the test body from running. With an empty root_ the paths
        // built from it would be relative to the working directory.
        ASSERT_FALSE(root_.empty());
    }
    void file(const fs::path& relative, const std::string& text = "") {
        fs::create_directories((root_ / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the tree is read.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    sfx::testing::ScratchDirectory scratchDirectory_{"tree"};
    fs::path root_;
};

// The directory "only" holds no file of its own and so gets no group; the deeper one appears with
// its whole path as the group name.
TEST_F(SourceTreeTest, TheTopLevelGroupIsAlwaysThereAndFirst) {
    file("only/one/deep.txt", "x");
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(root_, plan).ok);
    ASSERT_EQ(plan.groups.size(), 2u);
    EXPECT_EQ(plan.groups[0].groupName, "");
    EXPECT_TRUE(plan.groups[0].files.empty());
    EXPECT_EQ(plan.groups[1].groupName, "ONLY\\ONE\\");
    EXPECT_EQ(plan.groups[1].files[0].size, 1u);
}

TEST_F(SourceTreeTest, TheVolumeItselfIsLeftOutOfTheTree) {
    file("a.txt", "a");
    file("vol.exe", "an earlier volume");
    // A second name for the same file. Its path differs from the one passed to readSourceTree, so
    // comparing paths alone would let it into the plan.
    fs::create_hard_link(root_ / "vol.exe", root_ / "again.exe");
    VolumePlan plan;
    ASSERT_TRUE(sfx::pack::readSourceTree(root_, plan, root_ / "vol.exe").ok);
    ASSERT_EQ(plan.groups.size(), 1u);
    ASSERT_EQ(plan.groups[0].files.size(), 1u);
    EXPECT_EQ(plan.groups[0].files[0].fileName, "A.TXT");
}

TEST_F(SourceTreeTest, RefusesWhatAVolumeCannotHold) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& root);
        const char* named;  // a part of the message: the file it names
    };
    // Each tree should be refused for one reason. Both clash cases need a case-sensitive file
    // system, or the two names would be one entry. In the last case every component is a valid 8.3
    // name; only the sum is too long, eight times nine characters with the separators plus twelve
    // for the file, 84 in all.
    const Case cases[] = {
        {"bad name", [](const fs::path& r) { make(r / "sub" / "toolongname.txt"); }, "toolongname.txt"},
        {"bad directory name", [](const fs::path& r) { make(r / "bad.dir.x" / "a.txt"); }, "bad.dir.x"},
        {"clash", [](const fs::path& r) { make(r / "a.txt"), make(r / "A.TXT"); }, "A.TXT"},
        {"file and directory clash", [](const fs::path& r) { make(r / "docs"), make(r / "DOCS" / "x"); }, "docs"},
        {"link", [](const fs::path& r) { make(r / "a.txt"), fs::create_symlink("a.txt", r / "b.txt"); }, "b.txt"},
        {"special file", [](const fs::path& r) { mkfifo((r / "pipe").c_str(), 0644); }, "pipe"},
        {"path too long",
         [](const fs::path& r) { make(r / "dirname1/dirname2/dirname3/dirname4/dirname5/dirname6/dirname7/dirname8/longname.txt"); },
         "longname.txt"},
    };
    for (const Case& c : cases) {
        // Starts from an empty root, since an entry left by the case before would be refused as
        // well and hide a case that no longer fails.
        fs::remove_all(root_);
        fs::create_directories(root_);
        c.make(root_);
        VolumePlan plan;
        BuildStatus status = sfx::pack::readSourceTree(root_, plan);
        EXPECT_FALSE(status.ok) << c.what;
        EXPECT_NE(status.message.find(c.named), std::string::npos) << c.what << ": " << status.message;
    }
    VolumePlan plan;
    EXPECT_FALSE(sfx::pack::readSourceTree(root_ / "missing", plan).ok);
}

TEST_F(SourceTreeTest, EveryProblemIsReportedInOneRunWithItsFix) {
    file("long-name.text");
    file("sub/another-long.name");
    file("sub/A.TXT");
    file("sub/a.txt");
    fs::create_symlink("A.TXT", root_ / "sub" / "link");
    VolumePlan plan;
    sfx::pack::SourceReport report;
    EXPECT_FALSE(sfx::pack::readSourceTree(root_, {}, plan, report).ok);
    ASSERT_EQ(report.problems.size(), 4u);
    // Expected name and remedy, in pairs. A.TXT sorts before a.txt and keeps its name, so the
    // clash is looked for under a.txt.
    const char* expected[][2] = {{"long-name.text", "--short-names"},
                                 {"another-long.name", "--short-names"},
                                 {"a.txt", "--short-names"},
                                 {"link", "--exclude 'sub/link'"}};
    for (const auto& [name, fix] : expected) {
        bool found = false;
        // Both parts must occur in the same message; a name in one problem and the fix in another
        // do not count.
        for (const std::string& problem : report.problems)
            found = found || (problem.find(name) != std::string::npos && problem.find(fix) != std::string::npos);
        EXPECT_TRUE(found) << name << " with " << fix;
    }

    // The fixes work: excluded entries are not looked at, short names map the rest.
    sfx::pack::SourceOptions options;
    options.shortNames = true;
    options.exclude = {"sub/link", "nothing*"};
    // The plan and report of the failed run are used again, so the exact counts below also require
    // that nothing from that run is still in them.
    ASSERT_TRUE(sfx::pack::readSourceTree(root_, options, plan, report).ok) << report.problems[0];
    ASSERT_EQ(plan.groups.size(), 2u);
    EXPECT_EQ(plan.groups[0].files[0].fileName, "LONG-NAM.TEX");
    std::vector<std::string> sub;
    for (const auto& f : plan.groups[1].files) sub.push_back(f.fileName);
    // Three names reach the list by different ways: A.TXT is valid as it stands, a.txt then
    // clashes with it and is numbered, and another-long.name is cut to eight and three characters.
    EXPECT_EQ(sub, (std::vector<std::string>{"A.TXT", "A_1.TXT", "ANOTHER-.NAM"}));
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("'nothing*' matched nothing"), std::string::npos);
    ASSERT_EQ(report.mappedNames.size(), 3u);
    EXPECT_EQ(report.mappedNames[0].storedPath, "LONG-NAM.TEX");
    EXPECT_EQ(report.mappedNames[0].hostPath, "long-name.text");
    EXPECT_EQ(report.mappedNames[1].storedPath, "SUB\\A_1.TXT");
    EXPECT_EQ(report.mappedNames[1].hostPath, "sub/a.txt");
}

TEST_F(SourceTreeTest, ShortNamesMapDirectoriesAndEmptyOnesAreLeftOutWithAWarning) {
    file("Long Directory/deeper still/file.txt", "x");
    fs::create_directories(root_ / "empty" / "nested");
    fs::create_directories(root_ / "holder" / "vacant");
    file("holder/kept.txt", "k");
    file("skipped/only.tmp", "t");
    sfx::pack::SourceOptions options;
    options.shortNames = true;
    options.exclude = {"*.tmp"};
    VolumePlan plan;
    sfx::pack::SourceReport report;
    ASSERT_TRUE(sfx::pack::readSourceTree(root_, options, plan, report).ok);
    std::vector<std::string> groups;
    for (const auto& g : plan.groups) groups.push_back(g.groupName);
    // Bytewise order: 'L' before 'h'.
    EXPECT_EQ(groups, (std::vector<std::string>{"", "LONGDIRE\\DEEPERST\\", "HOLDER\\"}));
    // Only real changes are listed: holder and file.txt are merely upper-cased and do not appear.
    // In "deeper still" the space is dropped before the cut to eight, which gives DEEPERST.
    ASSERT_EQ(report.mappedNames.size(), 2u);
    EXPECT_EQ(report.mappedNames[0].storedPath, "LONGDIRE\\");
    EXPECT_EQ(report.mappedNames[0].hostPath, "Long Directory/");
    EXPECT_EQ(report.mappedNames[1].storedPath, "LONGDIRE\\DEEPERST\\");
    // Only the topmost directory of an empty branch is named; one whose files are all
    // excluded counts as empty.
    ASSERT_EQ(report.warnings.size(), 3u) << report.warnings[0];
    // The closing quote is part of the search, so the reported path has to end here; a warning
    // about empty/nested would not match.
    EXPECT_NE(report.warnings[0].find("empty'"), std::string::npos) << report.warnings[0];
    EXPECT_NE(report.warnings[1].find("holder/vacant'"), std::string::npos) << report.warnings[1];
    EXPECT_NE(report.warnings[2].find("skipped'"), std::string::npos) << report.warnings[2];
}

// The linked directory is walked like a real one, so its file is packed under both AGAIN and REAL,
// and once more as ALIAS.TXT. A link without a target costs only a warning, and the run still
// succeeds.
TEST_F(SourceTreeTest, FollowedLinksArePackedAsWhatTheyPointTo) {
    file("real/data.txt", "data");
    fs::create_symlink("real/data.txt", root_ / "alias.txt");
    fs::create_symlink("real", root_ / "again");
    fs::create_symlink("missing.txt", root_ / "broken.txt");
    sfx::pack::SourceOptions options;
    options.followLinks = true;
    VolumePlan plan;
    sfx::pack::SourceReport report;
    ASSERT_TRUE(sfx::pack::readSourceTree(root_, options, plan, report).ok) << report.problems[0];
    ASSERT_EQ(plan.groups.size(), 3u);
    EXPECT_EQ(plan.groups[0].files[0].fileName, "ALIAS.TXT");
    // Compares the files behind the paths, not the paths themselves, so the source may be either
    // the link or its target.
    EXPECT_TRUE(fs::equivalent(plan.groups[0].files[0].source, root_ / "real" / "data.txt"));
    EXPECT_EQ(plan.groups[1].groupName, "AGAIN\\");
    EXPECT_EQ(plan.groups[2].groupName, "REAL\\");
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("broken.txt' is a symbolic link that leads nowhere"), std::string::npos);

    // A link back up is a loop, reported, not followed for ever.
    fs::create_symlink("..", root_ / "real" / "up");
    // The target ".." is resolved from the directory that holds the link, so up leads to the root,
    // which is already being walked on either way down.
    EXPECT_FALSE(sfx::pack::readSourceTree(root_, options, plan, report).ok);
    ASSERT_EQ(report.problems.size(), 2u);  // below real/ and below again/
    EXPECT_NE(report.problems[0].find("up' leads back"), std::string::npos) << report.problems[0];
}

}  // namespace
