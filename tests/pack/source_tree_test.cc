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
constexpr NameCase NAME_CASES[] = {
    {"readme.txt", "README.TXT"}, {"A", "A"},           {"12345678.123", "12345678.123"},
    {"x_y-z!.c", "X_Y-Z!.C"},     {"a@b#$%&'().`^", nullptr},
    {"a@b#$%&'", "A@B#$%&'"},     {"123456789", nullptr}, {"name.text", nullptr},
    {"name.", nullptr},           {".hidden", nullptr},   {"a.b.c", nullptr},
    {"sp ace.txt", nullptr},      {"a|b", nullptr},       {"tilde~1.txt", nullptr},
    {"a*b", nullptr},             {"a+b", nullptr},       {"a[1]", nullptr},
    {"caf\xc3\xa9", nullptr},     {"tab\t", nullptr},     {"", nullptr},
};

TEST(DosNameTest, HostNamesBecomeUpperCase83Names) {
    for (const NameCase& c : NAME_CASES) {
        std::string reason;
        std::optional<std::string> name = sfx::pack::toDosName(c.hostName, reason);
        if (c.dosName) {
            EXPECT_EQ(name.value_or("(refused: " + reason + ")"), c.dosName) << c.hostName;
        } else {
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
        ASSERT_FALSE(root_.empty());
    }
    void file(const fs::path& relative, const std::string& text = "") {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    sfx::testing::ScratchDirectory scratchDirectory_{"tree"};
    fs::path root_;
};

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

}  // namespace
