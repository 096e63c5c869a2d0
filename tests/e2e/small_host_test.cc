// The stub on a small host: under a limit of 8 MiB on its address space it runs as
// without one, the same files, console bytes and exit code.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_run.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;
using sfx::testing::Outcome;
using sfx::testing::runProcess;
using sfx::testing::treeFiles;

namespace {

#ifdef SFX_STANDALONE_STUB

TEST(SmallHost, TheStubRunsUnderAnAddressSpaceOf8MiB) {
    sfx::testing::ScratchDirectory scratchDirectory{"small"};
    const fs::path root = scratchDirectory.path();
    ASSERT_FALSE(root.empty());
    const fs::path tree = root / "tree", scratch = root / "scratch";
    for (const fs::path& directory : {tree / "deep" / "er", scratch}) fs::create_directories(directory);
    // Packed across several windows, stored, and nested.
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " packs\n";
    std::ofstream(tree / "deep" / "er" / "text.txt", std::ios::binary) << text;
    std::string noise;
    for (std::uint32_t seed = 3; noise.size() < 100000;) noise += char((seed = seed * 1103515245 + 12345) >> 24);
    std::ofstream(tree / "noise.bin", std::ios::binary) << noise;
    const fs::path volume = root / "SMALL.EXE";
    Outcome built = runProcess({SFX_TOOL_PATH, "build", "-q", "-o", volume.string(), tree.string()}, root, scratch);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // Once without a limit, once under it; the second destination already holds a
    // directory of many long names, which the stub lists to find its names in.
    const fs::path free = root / "free", small = root / "small";
    fs::create_directories(free / "deep");
    fs::create_directories(small / "deep");
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "an-existing-file-with-a-long-name-" + std::string(80, 'x') + std::to_string(i);
        std::ofstream(free / "deep" / name) << "";
        std::ofstream(small / "deep" / name) << "";
    }
    const std::string limited = "ulimit -v 8192 && exec \"$0\" \"$@\"";
    Outcome unlimited = runProcess({volume.string()}, free, scratch);
    Outcome under = runProcess({"/bin/sh", "-c", limited, volume.string()}, small, scratch);
    EXPECT_EQ(under.exitCode, 2) << under.err;
    EXPECT_EQ(under.out, unlimited.out);
    EXPECT_NE(under.out.find("DEEP\\ER\\TEXT.TXT\n\r"), std::string::npos) << under.out;
    // Compared whole, not printed: the trees hold thousands of names. The existing
    // directory is found by its name in lower case.
    const auto files = treeFiles(small, false);
    EXPECT_TRUE(files == treeFiles(free, false));
    EXPECT_TRUE(files.count("deep/ER/TEXT.TXT") == 1 && files.at("deep/ER/TEXT.TXT") == text);
}

#endif

}  // namespace
