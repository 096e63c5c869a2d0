// sfx run against the stub itself: for each volume and command line, sfx run and the
// volume run as a process give the same files, console bytes and exit code, and the
// same archive behind the DOS stub, or a stub of another make that cannot run here,
// extracts the same through sfx run.
#include "pack/packed_member.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

Bytes packedMember(const std::string& text) { return pack::encodePackedMember(textBytes(text)).value(); }

std::string lines(const std::string& word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += word + " " + std::to_string(i % 13) + "\n";
    return text;
}

struct RunVolume {
    const char* name;
    std::vector<FixtureGroup> groups;
};

class RunTool : public ToolTest {};

TEST_F(RunTool, SfxRunGivesWhatTheVolumeGivesRunAsAProcess) {
    Bytes damaged = packedMember(lines("broken", 300));
    damaged[damaged.size() / 2] ^= 0x40;
    const RunVolume volumes[] = {
        {"tree",
         {{"", {{"A.TXT", storedMember("alpha\n")}, {"P.TXT", packedMember(lines("packed", 500))}}},
          {"SUB\\", {{"B.TXT", packedMember(lines("bee", 80))}, {"C.DAT", storedMember("c")}}},
          {"SUB\\DEEP\\", {{"D.TXT", storedMember("deep\n")}}}}},
        {"damaged",
         {{"", {{"FIRST.TXT", storedMember("first")}, {"BAD.TXT", damaged}, {"LAST.TXT", storedMember("last")}}}}},
        {"hostile", {{"", {{"..\\UP.TXT", storedMember("x")}, {"OK.TXT", storedMember("ok")}}}}},
    };
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"OUT"},
        {"OUT", "*.TXT"},
        {"OUT", "SUB\\*.*", "-r"},
        {"OUT", "-n", "-l"},
        {"-s", "OUT"},
        {"OUT", "-e"},
        {"OUT", "-c", "*.TXT", "P.TXT"},
    };
    const Bytes stub = readBytes(SFX_STUB_PATH);
    ASSERT_FALSE(stub.empty());
    // Stubs that do not run here: the DOS stub, and one of another make, with no name field.
    const Bytes otherStubs[] = {readBytes(fs::path(SFX_TOOL_PATH).parent_path() / "SFXSTUB.EXE"), Bytes(1909, 0x90)};
    ASSERT_FALSE(otherStubs[0].empty()) << "the DOS stub beside sfx";
    int run = 0;
    for (const RunVolume& volume : volumes) {
        const std::string real = writeVolume(std::string(volume.name) + ".EXE", buildVolume(stub, volume.groups).bytes);
        std::vector<std::string> others;
        for (const Bytes& other : otherStubs)
            others.push_back(writeVolume(std::string(volume.name) + "_" + std::to_string(others.size()) + ".EXE",
                                         buildVolume(other, volume.groups).bytes));
        for (const std::vector<std::string>& commandLine : commandLines) {
            std::string shown = volume.name;
            for (const std::string& argument : commandLine) shown += " " + argument;
            SCOPED_TRACE(shown);
            const fs::path asProcess = directory("p" + std::to_string(run));
            std::vector<std::string> argv{real};
            argv.insert(argv.end(), commandLine.begin(), commandLine.end());
            const Outcome expected = runProcess(argv, asProcess, root_ / ".out");
            EXPECT_NE(expected.exitCode, -1);

            std::vector<std::string> volumePaths{real};
            volumePaths.insert(volumePaths.end(), others.begin(), others.end());
            for (const std::string& path : volumePaths) {
                SCOPED_TRACE(path);
                const fs::path throughRun = directory("r" + std::to_string(run++));
                std::vector<std::string> arguments{"run", path};
                arguments.insert(arguments.end(), commandLine.begin(), commandLine.end());
                const Outcome viaRun = sfx(arguments, throughRun);
                EXPECT_EQ(viaRun.exitCode, expected.exitCode) << viaRun.err;
                EXPECT_EQ(viaRun.out, expected.out);
                EXPECT_EQ(treeFiles(throughRun, false), treeFiles(asProcess, false));
            }
        }
    }
}

TEST_F(RunTool, RunPassesEveryArgumentOnAndRefusesOnlyAMissingVolume) {
    writeVolume("V.EXE", buildVolume(Bytes(64), {{"", {{"A.TXT", storedMember("a")}}}}).bytes);
    // Options of sfx's own look go to the stub as they stand: "--help" is a file spec there.
    Outcome passed = sfx({"run", "V.EXE", "OUT", "--help"});
    EXPECT_EQ(passed.exitCode, 1) << passed.err;
    EXPECT_EQ(readText(root_ / "OUT" / "A.TXT"), "a");

    Outcome missing = sfx({"run", "NONE.EXE"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("NONE.EXE"), std::string::npos);
    EXPECT_EQ(sfx({"run"}).exitCode, 2);
    // What is no volume runs as the stub would: the banner, exit code 0, and a warning.
    writeVolume("TEXT.TXT", textBytes("not a volume at all"));
    Outcome notVolume = sfx({"run", "TEXT.TXT"});
    EXPECT_EQ(notVolume.exitCode, 0);
    EXPECT_EQ(notVolume.out.rfind("VOSKETT SFX 2.15 ", 0), 0u);
    EXPECT_NE(notVolume.err.find("warning"), std::string::npos);
}

}  // namespace
}  // namespace sfx::testing
