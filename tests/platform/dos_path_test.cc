// DOS paths taken apart as a backend walks them: drives, roots, doubled separators,
// and where the last component begins.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfx::platform {
namespace {

struct PathCase {
    const char* path;
    bool valid;
    bool absolute;
    std::vector<std::string> components;
    const char* last;
};

TEST(DosPathComponents, DrivesRootsAndSeparators) {
    const PathCase cases[] = {
        {"", false, false, {}, ""},
        {"A.TXT", true, false, {"A.TXT"}, "A.TXT"},
        {"OUT\\SUB\\A.TXT", true, false, {"OUT", "SUB", "A.TXT"}, "A.TXT"},
        {"\\OUT\\A.TXT", true, true, {"OUT", "A.TXT"}, "A.TXT"},
        {"/out/sub", true, true, {"out", "sub"}, "sub"},
        // A drive alone is the current directory; with a backslash, the root.
        {"C:", true, false, {}, ""},
        {"C:\\", true, true, {}, ""},
        {"C:/", true, true, {}, ""},
        {"C:\\OUT", true, true, {"OUT"}, "OUT"},
        {"C:NAME", true, false, {"NAME"}, "NAME"},
        {"\\", true, true, {}, ""},
        {"OUT\\\\A.TXT\\", true, false, {"OUT", "A.TXT"}, "A.TXT"},
        // Only a letter before the colon names a drive.
        {"1:\\X", true, false, {"1:", "X"}, "X"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        DosPathComponents path(c.path);
        EXPECT_EQ(path.valid(), c.valid);
        EXPECT_EQ(path.absolute(), c.absolute);
        EXPECT_EQ(path.last(), c.last);
        std::vector<std::string> seen;
        DosPathComponent component;
        while (path.next(component)) {
            seen.emplace_back(component.name);
            // The component ends where it says.
            EXPECT_EQ(std::string(c.path).substr(component.end - component.name.size(), component.name.size()),
                      component.name);
        }
        EXPECT_EQ(seen, c.components);
    }
}

}  // namespace
}  // namespace sfx::platform
