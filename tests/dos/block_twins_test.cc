// The extension block is invisible to every stub: a volume with it and its plain twin
// give the same files, console bytes and exit code, under the host stub, the DOS stub
// in DOSBox and sfx run, one volume or a set, whatever the command line. The twin is
// the volume with its block cut out, which for one volume is byte for byte what
// --plain writes; a set with the block splits where its blocks make it, so its
// --plain build is compared whole, every volume run in turn.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stub_runs.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, 0);
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    return bytes;
}

// The volume without its block: the footer before the trailer gives the payload's size.
Bytes withoutBlock(const Bytes& volume) {
    const std::size_t footer = volume.size() - 4 - 48;
    const std::size_t payload = std::size_t(volume[footer + 12]) << 24 | std::size_t(volume[footer + 13]) << 16 |
                                std::size_t(volume[footer + 14]) << 8 | volume[footer + 15];
    Bytes twin(volume.begin(), volume.begin() + static_cast<std::ptrdiff_t>(footer - payload));
    twin.insert(twin.end(), volume.end() - 4, volume.end());
    return twin;
}

class BlockTwins : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.path();
        ASSERT_FALSE(root_.empty());
        // Long names, an executable, an empty directory, nested groups, stored and packed members.
        const fs::path tree = root_ / "tree";
        auto file = [&](const std::string& path, const std::string& bytes) {
            fs::create_directories((tree / path).parent_path());
            std::ofstream(tree / path, std::ios::binary) << bytes;
        };
        std::string text;
        for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7 % 97) + " of a text that packs\n";
        file("read me first.txt", text);
        file("run.sh", "#!/bin/sh\necho run\n");
        fs::permissions(tree / "run.sh", fs::perms(0755));
        file("docs/a long chapter name.txt", text + text);
        file("docs/deep/noise.bin", noise(5000, 3));
        file("docs/deep/B.TXT", "bee\n");
        fs::create_directories(tree / "emptydir");
        tree_ = tree;
    }

    // The tree as sfx builds it with `options`: the volumes' bytes, by name.
    std::vector<std::pair<std::string, Bytes>> build(const std::string& name, std::vector<std::string> options) {
        const fs::path out = root_ / name;
        fs::create_directories(out);
        std::vector<std::string> argv = {SFX_TOOL_PATH, "build", "-q", "--short-names", "-o", (out / "TW.EXE").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(tree_.string());
        EXPECT_EQ(runProgram(argv, root_, root_ / "build.log", root_ / "build.log"), 0);
        std::vector<std::pair<std::string, Bytes>> volumes;
        for (const char* volume : {"TW.EXE", "TW_1.EXE", "TW_2.EXE", "TW_3.EXE", "TW_4.EXE"})
            if (fs::exists(out / volume)) volumes.emplace_back(volume, readFileBytes(out / volume));
        return volumes;
    }

    ScratchDirectory scratch_{"twins"};
    fs::path root_, tree_;
};

const char* const TAILS[] = {"OUT", "OUT *.TXT -r", "OUT DOCS\\*.* -r -n", "OUT -s -l", "OUT -c -e README.TXT"};

struct Build {
    const char* what;
    std::vector<std::string> options;
    bool dos;
    bool set;  // volumes of the stub's size and 6,000 bytes
};
const Build BUILDS[] = {
    {"host", {}, false, false},
    {"hostset", {}, false, true},
    {"hoststored", {"--store", "-1"}, false, false},
    {"dos", {"--target", "dos"}, true, false},
    {"dosset", {"--target", "dos"}, true, true},
};

class BlockTwinsOf : public BlockTwins, public ::testing::WithParamInterface<Build> {};

TEST_P(BlockTwinsOf, EveryStubGivesWhatThePlainTwinGives) {
    Build b = GetParam();
    if (b.set) {
        const fs::path stub = b.dos ? fs::path(SFX_TOOL_PATH).parent_path() / "SFXSTUB.EXE" : fs::path(SFX_STUB_PATH);
        b.options.insert(b.options.end(), {"--volume-size", std::to_string(fs::file_size(stub) + 6000)});
    }
    {
        auto withBlock = build(std::string(b.what) + "-block", b.options);
        std::vector<std::string> plainOptions = b.options;
        plainOptions.push_back("--plain");
        auto plain = build(std::string(b.what) + "-plain", plainOptions);
        ASSERT_FALSE(withBlock.empty());
        if (withBlock.size() == 1) {
            ASSERT_EQ(plain.size(), 1u);
            EXPECT_EQ(withoutBlock(withBlock[0].second), plain[0].second) << "--plain is the volume without its block";
        } else {
            // The set whole, every volume run in turn into one directory.
            std::map<std::string, std::string> trees[2];
            for (int k = 0; k < 2; ++k)
                for (const auto& [name, bytes] : k == 0 ? withBlock : plain) {
                    StubOutcome run =
                        runThroughSfxRun(root_ / "whole" / b.what / std::to_string(k) / name, name, bytes, "OUT");
                    trees[k].insert(run.tree.begin(), run.tree.end());
                }
            EXPECT_EQ(trees[0], trees[1]);
            EXPECT_FALSE(trees[0].empty());
        }
        for (std::size_t v = 0; v < withBlock.size(); ++v) {
            const auto& [name, bytes] = withBlock[v];
            const Bytes twin = withoutBlock(bytes);
            SCOPED_TRACE(name);
            ASSERT_GT(bytes.size(), twin.size());
            const fs::path work = root_ / "runs" / b.what / name;
            for (std::size_t t = 0; t < std::size(TAILS); ++t) {
                const std::string tail = TAILS[t];
                SCOPED_TRACE(tail);
                const fs::path here = work / std::to_string(t);
                // DOSBox is slow to start: two tails there, every tail on the host.
                if (b.dos && t < 2) {
                    StubOutcome a = runUnderDosBox(here / "dos-block", name, bytes, tail);
                    StubOutcome p = runUnderDosBox(here / "dos-plain", name, twin, tail);
                    EXPECT_EQ(a.exitCode, p.exitCode);
                    EXPECT_EQ(a.console, p.console);
                    EXPECT_EQ(a.tree, p.tree);
                    if (t == 0) {
                        EXPECT_FALSE(a.tree.empty());
                    }
                }
                StubOutcome a = runThroughSfxRun(here / "run-block", name, bytes, tail);
                StubOutcome p = runThroughSfxRun(here / "run-plain", name, twin, tail);
                EXPECT_EQ(a.exitCode, p.exitCode);
                EXPECT_EQ(a.console, p.console);
                EXPECT_EQ(a.tree, p.tree);
                if (!b.dos) {
                    StubOutcome h = runOnHost(here / "host-block", name, bytes, tail);
                    StubOutcome hp = runOnHost(here / "host-plain", name, twin, tail);
                    EXPECT_EQ(h.exitCode, hp.exitCode);
                    EXPECT_EQ(h.console, hp.console);
                    EXPECT_EQ(h.tree, hp.tree);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, BlockTwinsOf, ::testing::ValuesIn(BUILDS),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace sfx::testing
