// sfx on a host that gives it little: files far larger than the memory it may take (a
// file too large for a packed member is streamed from its source into the volume,
// never held whole, and files with the same bytes still share its member), threads the
// host will not start, and memory it will not give.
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

// Each thread asks for a stack larger than all the address space left, so that the
// host starts none: build, test and extract do their work on the thread they have, and
// the volume is the one that threads would have built.
TEST_F(ToolTest, ThreadsTheHostWillNotStartLeaveTheWorkToThoseItHas) {
    const fs::path tree = directory("tree");
    std::string text;
    for (std::uint64_t seed = 1; text.size() < (5u << 19);) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        text += std::to_string(seed >> 50) + (seed >> 38 & 1 ? " " : "\n");
    }
    writeBytes(tree / "LARGE.TXT", textBytes(text));  // the optimal parse's segments, for its helpers
    for (int i = 0; i < 6; ++i)
        writeBytes(tree / ("F" + std::to_string(i) + ".TXT"), textBytes(text.substr(i * 999, 5000)));
    const auto limited = [&](const std::vector<std::string>& argv) {
        return runUnderAddressLimit(1u << 20, argv, root_, root_ / ".out", 2u << 20);
    };
    const fs::path unthreaded = root_ / "one" / "VOL.EXE";
    const fs::path threaded = root_ / "many" / "VOL.EXE";
    fs::create_directories(unthreaded.parent_path());
    fs::create_directories(threaded.parent_path());
    for (const char* level : {"-9", "-6"}) {
        SCOPED_TRACE(level);
        Outcome built = limited({SFX_TOOL_PATH, "build", "-q", level, "-j", "8", "-o", unthreaded.string(), "tree"});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        ASSERT_EQ(sfx({"build", "-q", level, "-j", "8", "-o", threaded.string(), "tree"}).exitCode, 0);
        EXPECT_TRUE(readBytes(unthreaded) == readBytes(threaded));
    }
    Outcome tested = limited({SFX_TOOL_PATH, "test", "-j", "8", unthreaded.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    Outcome extracted = limited({SFX_TOOL_PATH, "extract", "-q", "-j", "8", "-C", "out", unthreaded.string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(treeFiles(root_ / "out", false), treeFiles(tree, true));
}

// A file whose encoding needs more memory than the address space allows: the run ends
// with one line and a failure's status, not an abort, and leaves no hidden temporary
// of the volume behind.
TEST_F(ToolTest, MemoryTheHostWillNotGiveEndsTheRunWithALineAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory takes more than any such limit";
#endif
    const fs::path tree = directory("tree");
    std::string text;
    for (std::uint64_t seed = 1; text.size() < 8'000'000;) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        text += std::to_string(seed >> 40) + (seed >> 38 & 1 ? " " : "\n");
    }
    writeBytes(tree / "LARGE.TXT", textBytes(text.substr(0, 8'000'000)));
    const fs::path output = directory("out");
    // Room for sfx to start and read the tree (30 MB is), not for the file's encoding.
    Outcome built = runUnderAddressLimit(35000, {SFX_TOOL_PATH, "build", "-q", "-j", "1", "-o",
                                                 (output / "BIG.EXE").string(), "tree"},
                                         root_, root_ / ".out");
    EXPECT_EQ(built.exitCode, 1) << built.err;
    EXPECT_EQ(built.err, "sfx: error: out of memory\n");
    EXPECT_TRUE(fs::is_empty(output));
}

}  // namespace
}  // namespace sfx::testing
