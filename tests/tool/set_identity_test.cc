// Sets that know themselves: given one volume, sfx extract, list and test find the
// others by the set's identity. Each way a set can be incomplete is an error that names
// the volume, with the files not extracted counted; a volume left from an earlier,
// longer build is ignored with a warning.
#include <fstream>
#include <functional>

#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, 0);
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    return bytes;
}

class SetIdentity : public ToolTest {
protected:
    // A set of `files` files of noise, two to a volume, into `directory`.
    void buildSet(const fs::path& directory, int files, std::uint32_t seed = 1) {
        const fs::path tree = root_ / ("tree" + std::to_string(seed) + "_" + std::to_string(files));
        fs::create_directories(tree);
        for (int i = 0; i < files; ++i)
            std::ofstream(tree / ("file" + std::to_string(i) + ".bin"), std::ios::binary) << noise(3000, seed + i);
        fs::create_directories(directory);
        const std::string size = std::to_string(fs::file_size(SFX_STUB_PATH) + 6500);
        Outcome built = sfx({"build", "-q", "--mtime", "@0", "--volume-size", size, "-o",
                             (directory / "SET.EXE").string(), tree.string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
};

TEST_F(SetIdentity, EveryWayASetIsIncompleteIsAnErrorThatNamesTheVolume) {
    const fs::path good = root_ / "good";
    buildSet(good, 6);
    ASSERT_TRUE(fs::exists(good / "SET_3.EXE"));
    ASSERT_FALSE(fs::exists(good / "SET_4.EXE"));
    const fs::path other = root_ / "other";
    buildSet(other, 6, 100);

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* named;  // in the errors
        const char* why;
    };
    const Case cases[] = {
        {"a missing volume", [](const fs::path& d) { fs::remove(d / "SET_2.EXE"); }, "SET_2.EXE", "is missing"},
        {"a volume of another set",
         [&](const fs::path& d) { fs::copy_file(other / "SET_2.EXE", d / "SET_2.EXE", fs::copy_options::overwrite_existing); },
         "SET_2.EXE", "belongs to another set"},
        {"a truncated volume", [](const fs::path& d) { fs::resize_file(d / "SET_3.EXE", fs::file_size(d / "SET_3.EXE") - 100); },
         "SET_3.EXE", "truncated"},
        {"a volume twice", [](const fs::path& d) { fs::copy_file(d / "SET_2.EXE", d / "SET_4.EXE"); }, "SET_4.EXE",
         "is a copy of volume 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path set = root_ / c.what;
        fs::copy(good, set);
        c.spoil(set);
        const std::string first = (set / "SET_1.EXE").string();
        Outcome extracted = sfx({"extract", first, "-C", (set / "out").string()});
        EXPECT_EQ(extracted.exitCode, 1);
        EXPECT_NE(extracted.err.find(c.named), std::string::npos) << extracted.err;
        EXPECT_NE(extracted.err.find(c.why), std::string::npos) << extracted.err;
        if (std::string(c.what) != "a volume twice") {
            EXPECT_NE(extracted.out.find("2 of the set's 6 files were not extracted: volume"), std::string::npos)
                << extracted.out;
        }
        for (const char* command : {"test", "list"}) {
            Outcome checked = sfx({command, first});
            EXPECT_EQ(checked.exitCode, 1) << command;
            EXPECT_NE(checked.err.find(c.named), std::string::npos) << command << ": " << checked.err;
        }
    }
}

TEST_F(SetIdentity, AnyVolumeFindsTheRestAndALeftoverIsIgnoredWithAWarning) {
    // Built with four volumes, then again with three over them: the fourth is left.
    const fs::path set = root_ / "set";
    buildSet(set, 8, 7);
    ASSERT_TRUE(fs::exists(set / "SET_4.EXE"));
    buildSet(set, 6, 7);
    Outcome extracted = sfx({"extract", (set / "SET_2.EXE").string(), "-C", (root_ / "out").string()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_NE(extracted.err.find("warning: " + (set / "SET_4.EXE").string() + " is ignored"), std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.out.find("Extracted 6 of 6 files"), std::string::npos) << extracted.out;

    // A volume renamed is still found, by its identity.
    fs::rename(set / "SET_3.EXE", set / "RENAMED.EXE");
    Outcome renamed = sfx({"test", "-q", (set / "SET_1.EXE").string()});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_NE(renamed.out.find("RENAMED.EXE"), std::string::npos) << renamed.out;
}

}  // namespace
}  // namespace sfx::testing
