// sfx build of files far larger than the memory it may take: a file too large for a
// packed member is streamed from its source into the volume, never held whole, and
// files with the same bytes still share its member.
#include <filesystem>
#include <fstream>

#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ToolTest, FilesFarLargerThanTheMemoryAllowedAreBuiltAndShared) {
    // Sparse files, so that the disk holds almost none of the tree: two of zeros, and
    // one whose last byte alone is not.
    constexpr std::uintmax_t LARGE = 320u << 20;
    const fs::path tree = directory("tree");
    for (const char* name : {"BIG.DAT", "COPY.DAT", "ODD.DAT"}) {
        std::ofstream(tree / name, std::ios::binary).flush();
        fs::resize_file(tree / name, LARGE);
    }
    {
        std::fstream odd(tree / "ODD.DAT", std::ios::in | std::ios::out | std::ios::binary);
        odd.seekp(LARGE - 1);
        odd.put('1');
    }
    std::ofstream(tree / "A.TXT", std::ios::binary) << "small\n";
    // Less than a third of one file's size in address space, threads and all.
    Outcome built = runUnderAddressLimit(100000, {SFX_TOOL_PATH, "build", "-q", "-j", "4", "-o", "BIG.EXE", "tree"},
                                         root_, root_ / ".out");
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // BIG.DAT and COPY.DAT share one member; ODD.DAT has its own (the stub, the
    // directory and the block take a few MB at most).
    const std::uintmax_t size = fs::file_size(root_ / "BIG.EXE");
    EXPECT_GT(size, 2 * LARGE);
    EXPECT_LT(size, 2 * LARGE + (16u << 20));
    Outcome tested = sfx({"test", "BIG.EXE"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected in BIG.EXE: 4 files"), std::string::npos) << tested.out;
}

}  // namespace
}  // namespace sfx::testing
