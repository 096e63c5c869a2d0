#include "pack/set_planner.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* text;
    std::optional<std::uint64_t> bytes;
};
const SizeCase SIZE_CASES[] = {
    {"1000", 1000},       {"64k", 65536},          {"64K", 65536},     {"2M", 2097152},
    {"1.5M", 1572864},    {"0.5k", 512},           {"360k", 362496},   {"720k", 730112},
    {"1.2M", 1213952},    {"1.44M", 1457664},      {"1.44m", 1457664}, {"4095M", 4293918720},
    {"4096M", std::nullopt}, {"0", std::nullopt},  {"", std::nullopt}, {"k", std::nullopt},
    {"1.5", std::nullopt}, {"1.M", std::nullopt},  {"-1k", std::nullopt}, {"10G", std::nullopt},
    {"1 M", std::nullopt}, {"99999999999999999999", std::nullopt},
    // G as for k and M; a volume's 32-bit offsets end one byte short of 4G.
    {"2G", 2147483648}, {"3.99G", 4284229877}, {"4G", std::nullopt},
};

TEST(SetPlannerTest, VolumeSizesInBytesUnitsAndFloppies) {
    for (const SizeCase& c : SIZE_CASES) EXPECT_EQ(sfx::pack::parseVolumeSize(c.text), c.bytes) << c.text;
}

TEST(SetPlannerTest, VolumesAreNumberedBehindTheBaseName) {
    EXPECT_EQ(sfx::pack::setVolumePath("out/ARCSET.EXE", 2), "out/ARCSET_2.EXE");
    EXPECT_EQ(sfx::pack::setVolumePath("docs", 12), "docs_12");
    for (const char* name : {"ARCSET_1.EXE", "ARCSET_10.EXE"})
        EXPECT_TRUE(sfx::pack::isSetVolumeName(name, "out/ARCSET.EXE")) << name;
    for (const char* name : {"ARCSET.EXE", "ARCSET_.EXE", "ARCSET_0.EXE", "ARCSET_1a.EXE", "ARCSET_1.COM", "X_1.EXE"})
        EXPECT_FALSE(sfx::pack::isSetVolumeName(name, "out/ARCSET.EXE")) << name;
}

TEST(SetPlannerTest, AVolumeIsFullAtItsSizeOrAFullDirectory) {
    // Stub 100: an empty volume takes 100 + 8 + 4 + 4 = 116 bytes.
    sfx::pack::SetPlanner planner(116 + 10 + 9 + 100, 100);
    EXPECT_EQ(planner.emptyVolumeSize(), 116u);
    // A.TXT in the top-level group: its record (10 bytes) and a member of 9.
    EXPECT_TRUE(planner.fits("", "A.TXT", 9));
    EXPECT_FALSE(planner.fits("", "A.TXT", 110));
    planner.add("", "A.TXT", 9);
    // A new group costs its own bytes: 2 + 2 + 1 + 1 for D\, and B.TXT's record.
    EXPECT_EQ(planner.directorySizeWith("D\\", "B.TXT"), 8 + 4 + 10 + 6 + 10u);
    EXPECT_TRUE(planner.fits("D\\", "B.TXT", 100 - 16));
    EXPECT_FALSE(planner.fits("D\\", "B.TXT", 100 - 15));
    planner.nextVolume();
    EXPECT_TRUE(planner.volumeEmpty());

    // A directory of 65,535 bytes is full whatever the size limit.
    sfx::pack::SetPlanner large(1u << 30, 100);
    std::uint64_t directory = 8 + 4;
    while (directory + 17 <= 65535) {
        ASSERT_TRUE(large.fits("", "ABCDEFGH.TXT", 8));
        large.add("", "ABCDEFGH.TXT", 8);
        directory += 17;
    }
    EXPECT_FALSE(large.fits("", "ABCDEFGH.TXT", 8));
}

}  // namespace
