/*
 * Runs the report line functions and the Console against a fake host that collects the written
 * bytes, which are compared exactly. Console::column links the tests: in one-line mode it tells
 * how many characters a success left on the line, and so how many blanks must cover them before
 * the next name.
 */
#include "console/report_line.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_host.h"

namespace sfx::console {
namespace {

// No length goes with the pointer; the literal's closing NUL comes along with it.
const std::uint8_t* text(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

struct LineCase {
    const char* name;
    FileResult result;
    bool nameOnly;
    std::string written;
};

TEST(ReportLine, WholeLinesForEachResult) {
    // A success prints the path alone, a failure adds its error words, and both end in LF CR, in
    // that order.
    const LineCase cases[] = {
        {"success", FileResult::Written, false, "C:\\OUT\\SUB\\A.TXT\n\r"},
        {"nameOnly", FileResult::Written, true, "A.TXT\n\r"},
        {"open", FileResult::OpenFailed, false, "C:\\OUT\\SUB\\A.TXT Open File Error!\n\r"},
        {"crc", FileResult::CrcFailed, false, "C:\\OUT\\SUB\\A.TXT CRC File Error!\n\r"},
        {"read", FileResult::ReadFailed, false, "C:\\OUT\\SUB\\A.TXT Read File Error!\n\r"},
        {"write", FileResult::WriteFailed, true, "A.TXT Write File Error!\n\r"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and console for each case, so that neither text nor column carries over.
        testing::FakeHost host;
        Console console(host);
        ReportOptions options{false, c.nameOnly};
        // 11 is where the file name starts, behind the 11 characters of C:\OUT\SUB\; with
        // nameOnly, printing begins there.
        startReportLine(console, text("C:\\OUT\\SUB\\A.TXT"), 11, options);
        endReportLine(console, c.result, options);
        EXPECT_EQ(host.console, c.written);
        EXPECT_EQ(console.column, 0);
    }
}

// The first success leaves its line open at column 15, so the next start writes CR, 15 blanks and
// CR. The failure ends its line with LF CR, so C.TXT follows without blanks.
TEST(ReportLine, OneLineBlanksWhatTheLastSuccessLeftOpen) {
    testing::FakeHost host;
    Console console(host);
    ReportOptions options{true, false};
    const FileResult ok = FileResult::Written;
    startReportLine(console, text("LONGER\\PATH.TXT"), 7, options);
    endReportLine(console, ok, options);
    EXPECT_EQ(console.column, 15);
    startReportLine(console, text("B.TXT"), 0, options);
    endReportLine(console, FileResult::OpenFailed, options);
    startReportLine(console, text("C.TXT"), 0, options);
    EXPECT_EQ(host.console, "LONGER\\PATH.TXT\r" + std::string(15, ' ') + "\rB.TXT Open File Error!\n\rC.TXT");
}

// Only the 5 characters of A.TXT were printed, so 5 blanks cover them, not the 16 of the whole
// path.
TEST(ReportLine, OneLineWithNameOnlyBlanksThePrintedName) {
    testing::FakeHost host;
    Console console(host);
    ReportOptions options{true, true};
    startReportLine(console, text("C:\\OUT\\SUB\\A.TXT"), 11, options);
    endReportLine(console, FileResult::Written, options);
    startReportLine(console, text("C:\\OUT\\SUB\\BB.TXT"), 11, options);
    EXPECT_EQ(host.console, "A.TXT\r     \rBB.TXT");
}

TEST(Console, SilentWritesNothingButCountsTheColumn) {
    testing::FakeHost host;
    Console console(host);
    console.silent = true;
    writeBanner(console);
    EXPECT_EQ(console.column, 0);
    console.writeString("ABC");
    EXPECT_EQ(console.column, 3);
    EXPECT_TRUE(host.console.empty());

    console.silent = false;
    // The column stands at 3 from the silent write; 3 + 256 is 259, which wraps back to 3.
    for (int i = 0; i < 256; ++i) console.writeChar('x');
    EXPECT_EQ(console.column, 3) << "the column wraps at 256";
    console.writeChar('\t');
    EXPECT_EQ(console.column, 0);
}

TEST(Console, BannerIsOneLineEndedCrLfLf) {
    // What writeBanner puts on the console, byte for byte: the product and version, a
    // notice of printable characters, and CR LF LF; the column is back at 0.
    testing::FakeHost host;
    Console console(host);
    writeBanner(console);
    const std::string& banner = host.console;
    const std::string lead = "VOSKETT SFX 2.15 ";
    // An assertion that stops the test, since a shorter banner would make size() - 3 below wrap
    // around or leave no notice to check.
    ASSERT_GT(banner.size(), lead.size() + 3);
    EXPECT_EQ(banner.substr(0, lead.size()), lead);
    EXPECT_EQ(banner.substr(banner.size() - 3), "\r\n\n");
    // i + 3 keeps the closing CR LF LF out of the check for printable characters.
    for (std::size_t i = lead.size(); i + 3 < banner.size(); ++i)
        EXPECT_TRUE(banner[i] >= 0x20 && banner[i] < 0x7F) << "byte " << i;
    EXPECT_EQ(console.column, 0);
}

}  // namespace
}  // namespace sfx::console
