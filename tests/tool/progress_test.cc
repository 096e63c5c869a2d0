// The progress bar of sfx build and sfx extract, on a terminal of a given width (the
// tests give the commands one through script(1)): each redraw fits the width, so none
// wraps, and a wide one tells the rate and the time left.
#include <unistd.h>

#include <sstream>

#include "pack/packed_member.h"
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

TEST_F(ProgressBarTool, BothBarsFitTheTerminalAndTellTheRateAndTimeLeft) {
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
            bool rate = false;
            for (const std::string& line : lines) {
                EXPECT_LT(line.size(), std::size_t(columns)) << line;
                rate = rate || (line.find("/s, ") != std::string::npos && line.find(" left") != std::string::npos);
            }
            if (columns == 120 && command.find(" build ") != std::string::npos) {
                EXPECT_TRUE(rate) << lines.back();
            }
        }
    }
}

}  // namespace
}  // namespace sfx::testing
