/*
 * Checks how the names of one directory's entries become unique upper-case 8.3 names. A table
 * compares exact results for small sets of siblings, because the result for one name depends on
 * the others beside it. A second test drives 1,200 names onto one base, where uniqueness, validity
 * and the shrinking of the base matter more than each single result.
 */
#include "pack/short_names.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/dos_name.h"

namespace {

using Names = std::vector<std::string>;

struct MapCase {
    const char* what;
    Names hostNames;  // siblings, in bytewise order
    Names stored;
};
// Results stand at the same index as their inputs. In the first clash, changelog.gz would also be
// cut to CHANGELO.GZ, so its base gives up two more characters to make room for _1.
const MapCase MAP_CASES[] = {
    {"valid names stay", {"A.TXT", "readme.txt"}, {"A.TXT", "README.TXT"}},
    {"long names are cut", {"copyright", "changelog.Debian.gz"}, {"COPYRIGH", "CHANGELO.GZ"}},
    {"a cut that clashes is numbered", {"changelog.Debian.gz", "changelog.gz"}, {"CHANGELO.GZ", "CHANGE_1.GZ"}},
    {"a valid name keeps its name before a cut that would take it",
     {"COPYRIGH", "copyright", "copyrights"}, {"COPYRIGH", "COPYRI_1", "COPYRI_2"}},
    {"the second of two that upper-case alike", {"A.TXT", "a.txt"}, {"A.TXT", "A_1.TXT"}},
    {"refused characters become one _", {"libstdc++-12", "sp ace.txt", "x~y"}, {"LIBSTDC_", "SPACE.TXT", "X_Y"}},
    {"UTF-8 is one _ a character", {"caf\xc3\xa9.txt", "na\xc3\xafve\xc3\xa9"}, {"CAF_.TXT", "NA_VE_"}},
    {"leading dots are no extension", {".bashrc", ".config.old"}, {"BASHRC", "CONFIG.OLD"}},
    {"inner dots are dropped, not replaced", {"a.b.c", "v1.2.tar.gz"}, {"AB.C", "V12TAR.GZ"}},
    {"a drive's colon and a backslash become _", {"c:name", "a\\b.txt"}, {"C_NAME", "A_B.TXT"}},
    {"nothing left but the number", {"...", "+"}, {"_1", "_"}},
    {"long extensions are cut", {"index.html", "notes.markdown"}, {"INDEX.HTM", "NOTES.MAR"}},
    {"numbers past 9 cut the base further", {"abcdefghi1", "abcdefghi2"}, {"ABCDEFGH", "ABCDEF_1"}},
};

TEST(ShortNamesTest, MapsEachNameToAUniqueValid83Name) {
    for (const MapCase& c : MAP_CASES) {
        Names stored = sfx::pack::shortNames(c.hostNames);
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(sfx::pack::shortNames(c.hostNames), stored) << c.what << ": not deterministic";
    }
}

TEST(ShortNamesTest, ManyClashingNamesStayUniqueAndValid) {
    // 1,200 names that all cut to the same base: numbers up to four digits.
    Names hostNames;
    // Counting from 1000 to 2199 keeps four digits throughout, so numeric order is also the
    // bytewise order that siblings come in.
    for (int i = 0; i < 1200; ++i) hostNames.push_back("same-long-name-" + std::to_string(1000 + i) + ".text");
    Names stored = sfx::pack::shortNames(hostNames);
    std::set<std::string> unique(stored.begin(), stored.end());
    EXPECT_EQ(unique.size(), hostNames.size());
    for (const std::string& name : stored) {
        std::string reason;
        // A name that comes back unchanged is already valid and in upper case.
        EXPECT_EQ(sfx::pack::toDosName(name, reason), name) << name << ": " << reason;
        EXPECT_EQ(name.find('~'), std::string::npos) << name;
    }
    EXPECT_EQ(stored[0], "SAME-LON.TEX");
    EXPECT_EQ(stored[1], "SAME-L_1.TEX");
    // _1199 takes five of the eight characters, which leaves SAM.
    EXPECT_EQ(stored[1199], "SAM_1199.TEX");
}

}  // namespace
