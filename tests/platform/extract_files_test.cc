// The files of sfx extract on the host, both ways a file is made: nameless and linked
// into place, and, where the host has no nameless files, named in a private directory
// of the destination. Either way nothing but the committed names is left behind.
#include "platform/extract_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace fs = std::filesystem;
using sfx::platform::Commit;
using sfx::platform::OutputDirectory;
using sfx::platform::PendingFile;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir));
    std::sort(names.begin(), names.end());
    return names;
}

bool writeFile(const OutputDirectory& directory, const std::string& name, const std::string& text, bool overwrite,
               Commit expected) {
    PendingFile file;
    std::string reason;
    if (!file.create(directory, name, 0666, reason)) return false;
    if (!file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) return false;
    return file.commit(overwrite, {}, reason) == expected;
}

class ExtractFiles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { sfx::platform::useNamelessFiles(GetParam()); }
    void TearDown() override { sfx::platform::useNamelessFiles(true); }
    sfx::testing::ScratchDirectory scratch_{"extract-files"};
};

TEST_P(ExtractFiles, FilesTakeTheirNamesOnlyWhenCommittedAndLeaveNothingElse) {
    const fs::path root = scratch_.path();
    const std::string longName(255, 'L');  // the host's longest: a temporary beside it could not be named
    {
        std::string reason;
        OutputDirectory destination = OutputDirectory::openDestination(root / "out", reason);
        ASSERT_TRUE(destination.valid()) << reason;
        OutputDirectory sub = destination.child("SUB", reason);
        ASSERT_TRUE(sub.valid()) << reason;
        EXPECT_TRUE(writeFile(destination, "A.TXT", "first", false, Commit::Done));
        EXPECT_TRUE(writeFile(destination, "A.TXT", "second", false, Commit::Exists));
        EXPECT_TRUE(writeFile(sub, "B.TXT", "below", false, Commit::Done));
        EXPECT_TRUE(writeFile(sub, "B.TXT", "replaced", true, Commit::Done));
        EXPECT_TRUE(writeFile(destination, longName, "long", false, Commit::Done));
        {
            // Dropped before its commit: it never had a name beside the others.
            PendingFile dropped;
            ASSERT_TRUE(dropped.create(sub, "GONE.TXT", 0666, reason)) << reason;
        }
    }
    EXPECT_EQ(readText(root / "out" / "A.TXT"), "first");
    EXPECT_EQ(readText(root / "out" / "SUB" / "B.TXT"), "replaced");
    EXPECT_EQ(readText(root / "out" / longName), "long");
    EXPECT_EQ(entries(root / "out"), (std::vector<std::string>{"A.TXT", longName, "SUB", "SUB/B.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, ExtractFiles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Nameless" : "PrivateDirectory"; });

}  // namespace
