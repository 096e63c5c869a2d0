// The aarch64 stub against the host stub over the stubs' table (stub_table.h), under
// qemu's user-mode emulator; and what only the aarch64 build asks.
#include <elf.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/packed_member.h"
#include "support/qemu_run.h"
#include "support/scratch_directory.h"
#include "support/shared_files.h"
#include "support/volume_fixture.h"
#include "stub_table.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// gtest constructs the fixture anew for each table row, so the files of one case do not meet those
// of another.
class Aarch64StubTest : public ::testing::TestWithParam<StubCase> {
protected:
    ScratchDirectory scratch_{"aarch64"};
};

TEST_P(Aarch64StubTest, GivesWhatTheHostStubGives) {
    const StubCase& c = GetParam();
    SFX_NEEDS_AARCH64();
    if (c.needsShared != nullptr) SFX_NEEDS_SHARED(c.needsShared);
    ASSERT_FALSE(scratch_.path().empty());
    const Bytes hostStub = readBytes(SFX_STUB_PATH), armStub = readBytes(aarch64StubPath());
    ASSERT_FALSE(armStub.empty());

    // The same case is built behind each stub and run in a directory of its own, so a difference
    // between the two runs comes from the stub or the emulator and not from files left by the
    // other run.
    const StubRun host = runIn(scratch_.path() / "host", c.volume(hostStub), c);
    const StubRun arm = runIn(scratch_.path() / "arm", c.volume(armStub), c, aarch64Command);
    // The table fixes the exit code for the host run. Output and tree are then compared between
    // the runs, with the host stub as the reference for the aarch64 one.
    EXPECT_EQ(host.outcome.exitCode, c.exitCode) << host.outcome.out;
    EXPECT_EQ(arm.outcome.exitCode, host.outcome.exitCode) << arm.outcome.err;
    EXPECT_EQ(arm.outcome.out, host.outcome.out);
    EXPECT_EQ(arm.tree, host.tree);
    EXPECT_TRUE(host.volumeWhole);
    EXPECT_TRUE(arm.volumeWhole);
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, Aarch64StubTest, ::testing::ValuesIn(stubCases()),
                         [](const ::testing::TestParamInfo<StubCase>& info) { return info.param.name; });

// sfx build --target linux-aarch64 puts the aarch64 stub first; the volume is the host
// one's behind another stub, and extracts the tree it was built from.
TEST(Aarch64Stub, TheTargetBuildsAVolumeThatExtractsTheTree) {
    SFX_NEEDS_AARCH64();
    ScratchDirectory scratch{"aarch64"};
    ASSERT_FALSE(scratch.path().empty());
    const fs::path root = scratch.path(), tree = fs::path(SFX_SOURCE_DIR) / "samples" / "tree";
    const fs::path hostVolume = root / "HOST.EXE", armVolume = root / "ARM.EXE";
    for (const auto& [target, volume] : {std::pair{"host", hostVolume}, std::pair{"linux-aarch64", armVolume}}) {
        Outcome built = runProcess({SFX_TOOL_PATH, "build", "-q", "--target", target, "-o", volume.string(),
                                    tree.string()},
                                   root, root);
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    const Bytes host = readBytes(hostVolume), arm = readBytes(armVolume), hostStub = readBytes(SFX_STUB_PATH),
                armStub = readBytes(aarch64StubPath());
    ASSERT_TRUE(Bytes(arm.begin(), arm.begin() + std::ptrdiff_t(armStub.size())) != armStub)
        << "the volume's own name stands in its stub's field";
    // Compares lengths, not bytes: whatever follows the stub must take up as much room in both
    // volumes.
    EXPECT_TRUE(Bytes(arm.begin() + std::ptrdiff_t(armStub.size()), arm.end()).size() ==
                host.size() - hostStub.size());
    Outcome listed = runProcess({SFX_TOOL_PATH, "list", armVolume.string()}, root, root);
    EXPECT_NE(listed.out.find("\nstub: ours, linux-aarch64\n"), std::string::npos) << listed.out;

    fs::create_directories(root / "out");
    // No arguments are passed, so the files go below the current directory, which is why the run
    // starts in out.
    Outcome ran = runProcess(aarch64Command(armVolume, {}), root / "out", root);
    // The exit code is the number of files written, so the sample tree has to hold 7; a file added
    // there changes this number.
    EXPECT_EQ(ran.exitCode, 7) << ran.err;
    EXPECT_EQ(treeFiles(root / "out", false), treeFiles(tree, true));
}

// Static and freestanding: an executable for aarch64 with no loader and no dynamic
// section, small enough to go first in every volume.
TEST(Aarch64Stub, NeedsNoLibraryAndStaysSmall) {
    SFX_NEEDS_AARCH64();
    const Bytes stub = readBytes(aarch64StubPath());
    EXPECT_LE(stub.size(), 65536u);
    ASSERT_GE(stub.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    // Copied out instead of cast, since a byte vector promises no Elf64_Ehdr at its start; the
    // size check before it keeps the copy inside the file.
    std::memcpy(&header, stub.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_machine, EM_AARCH64);
    // ET_EXEC means the program is linked to a fixed address, so nothing has to relocate it at
    // start-up; a position-independent build would be ET_DYN.
    EXPECT_EQ(header.e_type, ET_EXEC);
    // The whole program header table has to lie inside the file before the loop copies entries
    // from it.
    ASSERT_LE(header.e_phoff + std::size_t(header.e_phnum) * sizeof(Elf64_Phdr), stub.size());
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, stub.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        EXPECT_NE(segment.p_type, PT_INTERP) << "segment " << i;
        EXPECT_NE(segment.p_type, PT_DYNAMIC) << "segment " << i;
    }
}

}  // namespace
}  // namespace sfx::testing
