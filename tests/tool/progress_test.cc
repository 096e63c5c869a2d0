// The progress bar of sfx build and sfx extract, on a terminal of a given width (the
// tests give the commands one through script(1)): each redraw fits the width, so none
// wraps; and the line itself, which tells the rate and the time left where they fit.
#include <unistd.h>

#include <sstream>

#include "pack/packed_member.h"
#include "progress_bar.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

// The bar's lines as drawn, each redraw apart, on a terminal `columns` wide.
std::vector<std::string> barLines(const ToolTest&, const std::string& command, const fs::path& cwd, int columns,
                                  const fs::path& scratch) {
    const std::string script = "script -q -c 'stty cols " + std::to_string(columns) + " rows 24; " + command +
                               "' /dev/null";
    Outcome outcome = runProcess({"/bin/sh", "-c", script}, cwd, scratch);
    std::vector<std::string> lines;
    std::string line;
    for (char c : outcome.out + "\r") {
        if (c == '\r' || c == '\n') {
            for (std::size_t at; (at = line.find("\x1b[K")) != std::string::npos;) line.erase(at, 3);
            if (line.find("% ") != std::string::npos) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

class ProgressBarTool : public ToolTest {};

TEST_F(ProgressBarTool, BothBarsFitTheTerminal) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give the commands a terminal";
    const fs::path tree = directory("tree");
    for (int i = 0; i < 8; ++i) {
        std::string text;
        for (std::uint64_t seed = i + 1; text.size() < (1u << 19);) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            text += std::to_string(seed >> 40) + (seed >> 38 & 1 ? " " : "\n");
        }
        writeBytes(tree / ("F" + std::to_string(i) + ".TXT"), textBytes(text));
    }
    const std::string sfxPath = SFX_TOOL_PATH;
    for (int columns : {50, 120}) {
        SCOPED_TRACE(columns);
        for (const std::string& command :
             {sfxPath + " build -9 -j 1 -o BAR.EXE tree", sfxPath + " extract BAR.EXE -j 1 --overwrite -C out"}) {
            const std::vector<std::string> lines = barLines(*this, command, root_, columns, root_ / ".out");
            ASSERT_FALSE(lines.empty()) << command;
            // Whether a redraw comes late enough to tell a rate is the machine's speed;
            // the line's own test below tells what it says then.
            for (const std::string& line : lines) EXPECT_LT(line.size(), std::size_t(columns)) << line;
        }
    }
}

// The line itself, at a given time: the rate and the time left once half a second has
// passed, given up before the bar shrinks to nothing, and never the last column.
TEST(ProgressLine, TellsTheRateAndTimeLeftWhereTheyFit) {
    using tool::progressLine;
    const std::string label = "DIR/F6.TXT";
    EXPECT_EQ(progressLine(3'000'000, 4'000'000, 2.0, label, 120),
              "[##################......]  75% 3.0 MB of 4.0 MB, 1.5 MB/s, 0:01 left  DIR/F6.TXT");
    EXPECT_EQ(progressLine(3'000'000, 4'000'000, 0.2, label, 120),
              "[##################......]  75% 3.0 MB of 4.0 MB  DIR/F6.TXT");
    EXPECT_EQ(progressLine(1'000, 7'200'000'000, 1.0, label, 120),
              "[........................]   0% 1.0 kB of 7.2 GB, 1.0 kB/s, 119999:59 left  DIR/F6.TXT");
    for (int width : {20, 30, 50, 80}) {
        SCOPED_TRACE(width);
        const std::string line = progressLine(3'000'000, 4'000'000, 2.0, label, width);
        EXPECT_LT(line.size(), std::size_t(width)) << line;
        EXPECT_NE(line.find(" 75%"), std::string::npos) << line;
    }
    EXPECT_EQ(progressLine(3'000'000, 4'000'000, 2.0, label, 50), "[##################......]  75% 3.0 MB of 4.0 MB");
}

}  // namespace
}  // namespace sfx::testing
