// sfx build and sfx extract ended by Ctrl-C, SIGTERM or SIGHUP: what they made on
// their way is removed, and the exit code is the shells' 128 plus the signal; a build
// never packs what an interrupted run left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/temporary_names.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

bool holdsTemporary(const fs::path& directory) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error))
        if (common::isTemporaryName(entry.path().filename().string())) return true;
    return false;
}

struct Interrupted {
    bool signalled = false;  // false: the run ended before `ready` was seen
    int exitCode = -1;       // -1 when it did not exit
};

// sfx with `arguments` in `cwd`, sent `signalNumber` as soon as `ready` holds.
Interrupted interrupted(const std::vector<std::string>& arguments, const fs::path& cwd, int signalNumber,
                const std::function<bool()>& ready) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv{const_cast<char*>(SFX_TOOL_PATH)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_TIME_LIMIT);
    while (!ready()) {
        if (waitpid(pid, &status, WNOHANG) == pid) return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, signalNumber);
    waitpid(pid, &status, 0);
    return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct SignalCase {
    int signalNumber;
    int exitCode;
};
constexpr SignalCase SIGNAL_CASES[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};

// A run that ended before the signal shows nothing: it is tried again, a few times,
// each time after `reset`.
template <typename Run, typename Reset>
void expectInterrupted(const SignalCase& c, Run run, Reset reset) {
    Interrupted result;
    for (int attempt = 0; attempt < 5 && !result.signalled; ++attempt) {
        reset();
        result = run();
    }
    EXPECT_TRUE(result.signalled) << "every run ended before the signal, the last with exit code " << result.exitCode;
    EXPECT_EQ(result.exitCode, c.exitCode) << "signal " << c.signalNumber;
}

TEST_F(ToolTest, AnInterruptedBuildRemovesItsVolumesAndALaterBuildPacksNoLeftover) {
    const fs::path tree = directory("tree");
    // Text that packs to about half, each file its own (the same bytes would share one
    // member), so that a set has several volumes, the first made early.
    for (int i = 0; i < 12; ++i) {
        std::string text;
        for (std::uint64_t seed = i + 1; text.size() < (1u << 20);) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            text += std::to_string(seed >> 40) + (seed >> 38 & 1 ? " " : "\n");
        }
        writeBytes(tree / ("F" + std::to_string(i) + ".TXT"), textBytes(text));
    }
    const fs::path out = directory("out");
    for (const SignalCase& c : SIGNAL_CASES)
        // A set's volumes of the stub's size and some 1.4 MB, whatever the stub's size
        // in this build.
        for (const std::string& size : {std::string(), std::to_string(fs::file_size(SFX_STUB_PATH) + 1400000)}) {
            SCOPED_TRACE(size);
            std::vector<std::string> arguments{"build", "-9", "-j", "1", "-o", (out / "BIG.EXE").string(), "tree"};
            if (!size.empty()) arguments.insert(arguments.end(), {"--volume-size", size});
            expectInterrupted(
                c, [&] { return interrupted(arguments, root_, c.signalNumber, [&] { return holdsTemporary(out); }); },
                [&] { fs::remove_all(out), fs::create_directories(out); });
            EXPECT_FALSE(holdsTemporary(out));
            for (const fs::directory_entry& entry : fs::directory_iterator(out)) ADD_FAILURE() << "left: " << entry.path().filename();
        }
    // What an interrupted run left is not packed, wherever it lies in the tree.
    writeBytes(tree / (std::string(common::TEMPORARY_PREFIX) + "a1B2c3"), textBytes("half a volume"));
    Outcome built = sfx({"build", "--short-names", "-1", "-o", "SMALL.EXE", "tree"});
    EXPECT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.err.find("left by an interrupted sfx"), std::string::npos) << built.err;
    Outcome listed = sfx({"list", "SMALL.EXE"});
    EXPECT_NE(listed.out.find("12 files"), std::string::npos) << listed.out;
}

TEST_F(ToolTest, AnInterruptedExtractRemovesItsTemporariesAndExitsAsShellsExpect) {
    // Enough files that a signal finds the run under way.
    std::vector<FixtureFile> files;
    const std::string block(32 * 1024, 'x');
    for (int i = 0; i < 2000; ++i) files.push_back({"F" + std::to_string(i) + ".DAT", storedMember(block)});
    writeVolume("MANY.EXE", buildVolume(Bytes(64), {{"", files}}).bytes);
    const fs::path out = directory("out");
    // Files that exist are replaced by way of the private directory, which must go too.
    for (int i = 0; i < 2000; ++i) writeBytes(out / ("F" + std::to_string(i) + ".DAT"), textBytes("old"));
    for (const SignalCase& c : SIGNAL_CASES) {
        expectInterrupted(c, [&] {
            return interrupted({"extract", "MANY.EXE", "-C", "out", "--overwrite", "-j", "1"}, root_, c.signalNumber,
                               [&] { return holdsTemporary(out); });
        }, [] {});
        EXPECT_FALSE(holdsTemporary(out));
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            const std::string text = readText(entry.path());
            EXPECT_TRUE(text == "old" || text == block) << entry.path() << " holds part of a file";
        }
    }
}

}  // namespace
}  // namespace sfx::testing
