/*
 * Runs one self-extracting volume in a work directory and brings back its exit code, its console
 * text and the files it left, so that runs in different environments can be compared. The three
 * run functions follow one path: write the volume, start a child process through runProgram with
 * its output sent to files, then read those files and the result directory. The host runs take the
 * exit code from the child itself, while the DOSBox run has a batch file write it to a file.
 * Volume, logs and results are kept in separate places, so the returned tree holds only what the
 * run left.
 */
#include "stub_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

constexpr auto RUN_TIME_LIMIT = std::chrono::seconds(60);

// A file that is missing or can't be opened reads as an empty string; runUnderDosBox relies on
// this to notice that no exit code was written.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete before a
// program is started on it.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).generic_string();
        // The trailing slash tells an empty directory from an empty file, as both map to "".
        tree[entry.is_directory() ? relative + "/" : relative] = entry.is_directory() ? "" : readText(entry.path());
    }
    return tree;
}

// The tail's tokens: only the space parts them, as in the stub.
std::vector<std::string> tokensOf(const std::string& tail) {
    std::vector<std::string> tokens;
    std::istringstream words(tail);
    // Two spaces in a row give an empty word, which is dropped: "OUT  A.TXT" gives OUT and A.TXT.
    for (std::string word; std::getline(words, word, ' ');)
        if (!word.empty()) tokens.push_back(word);
    return tokens;
}

}  // namespace

// Returns the program's exit code, or -1 if the fork fails, a signal ends the program or the time
// limit passes. A child that can't be set up or executed gives 127.
int runProgram(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out,
               const fs::path& err, const std::vector<std::string>& environment) {
    pid_t pid = fork();
    if (pid == 0) {
        int input = ::open("/dev/null", O_RDONLY);
        int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When both names are the same, dup shares one file offset; two separate opens would
        // overwrite each other's text.
        int errors = err == out ? dup(output) : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // chdir comes after the opens, so relative output paths still refer to the caller's
        // directory. A relative program path with a slash would be looked up from cwd.
        if (input < 0 || output < 0 || errors < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // putenv keeps the pointer it is given, which is enough here because the strings outlive
        // the exec.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    for (auto deadline = std::chrono::steady_clock::now() + RUN_TIME_LIMIT;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that no zombie process is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// A batch file that writes the exit code of the program run before it to `file`: the
// highest level that ERRORLEVEL reaches wins. It is a file of its own, since the
// ladder is longer than DOSBox lets [autoexec] be.
std::string errorLevelLadder(const std::string& file) {
    std::string ladder;
    // The levels must go down, because IF ERRORLEVEL n holds for n and above: for exit code 3, the
    // tests 255 to 4 fail and 3 jumps to L3.
    for (int n = 255; n >= 0; --n) ladder += "IF ERRORLEVEL " + std::to_string(n) + " GOTO L" + std::to_string(n) + "\r\n";
    for (int n = 0; n <= 255; ++n)
        ladder += ":L" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + ">" + file + "\r\nGOTO DONE\r\n";
    return ladder + ":DONE\r\n";
}

}  // namespace

fs::path dosStubPath() { return fs::path(SFX_TOOL_PATH).parent_path() / "SFXSTUB.EXE"; }

Bytes readFileBytes(const fs::path& path) {
    std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

// Drops the banner, up to and including the first "\r\n\n". Empty output comes back as it is;
// output without that ending fails the expectation and comes back whole.
std::string reportLines(const std::string& console) {
    if (console.empty()) return console;
    EXPECT_EQ(console.rfind("VOSKETT SFX 2.15 ", 0), 0u) << console;
    std::size_t end = console.find("\r\n\n");
    EXPECT_NE(end, std::string::npos) << console;
    return end == std::string::npos ? console : console.substr(end + 3);
}

StubOutcome runUnderDosBox(const fs::path& work, const std::string& volumeName, const Bytes& volume,
                           const std::string& tail, DosRun how) {
    // C: receives the files and is the only drive in the tree; D: holds the volume; E: takes the
    // ladder, exit code and console text.
    const fs::path c = work / "c", d = work / "d", e = work / "e";
    for (const fs::path& drive : {c, d, e}) fs::create_directories(drive);
    writeFile(d / volumeName, volume);

    std::string command = how.start == DosStart::ByFullPath ? "C:\nD:\\" + volumeName : "C:\nD:\n" + volumeName;
    if (!tail.empty()) command += " " + tail;
    std::string config =
        "[sdl]\noutput=surface\n"
        "[dosbox]\nmemsize=16\n"
        "[cpu]\ncore=normal\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\n"
        "[autoexec]\n"
        "MOUNT C \"" + c.string() + "\"\n"
        "MOUNT D \"" + d.string() + "\"\n"
        "MOUNT E \"" + e.string() + "\"\n";
    if (!how.floppy.empty()) config += "IMGMOUNT A \"" + how.floppy.string() + "\" -t floppy\n";
    if (how.dosMajorVersion != 5) config += "VER SET " + std::to_string(how.dosMajorVersion) + " 0\n";
    writeFile(e / "LADDER.BAT", errorLevelLadder("E:\\EXIT.TXT"));
    // The redirection applies to the last line of command, the volume itself. The ladder must come
    // next, while ERRORLEVEL is still the volume's, and CALL lets control return to EXIT, which
    // closes DOSBox.
    config += command + " >E:\\CONSOLE.TXT\nCALL E:\\LADDER.BAT\nEXIT\n";
    writeFile(work / "dosbox.conf", config);

    // Headless: no display, no sound, no standard input, and a home of its own.
    int ran = runProgram({"dosbox", "-conf", (work / "dosbox.conf").string(), "-noconsole"}, work,
                         work / "dosbox.log", work / "dosbox.log",
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + work.string()});
    StubOutcome outcome;
    EXPECT_EQ(ran, 0) << "dosbox did not run (is it installed? scripts/install-deps.sh installs it): "
                      << readText(work / "dosbox.log");
    std::string exitText = readText(e / "EXIT.TXT");
    EXPECT_FALSE(exitText.empty()) << "no exit code from the run: " << readText(work / "dosbox.log");
    // stoi throws on empty text, hence the check; it stops at the line ending that ECHO adds.
    if (!exitText.empty()) outcome.exitCode = std::stoi(exitText);
    outcome.console = readText(e / "CONSOLE.TXT");
    outcome.tree = treeOf(c);
    return outcome;
}

StubOutcome runOnHost(const fs::path& work, const std::string& volumeName, const Bytes& volume,
                      const std::string& tail) {
    const fs::path here = work / "here";
    fs::create_directories(here);
    fs::path path = work / volumeName;
    writeFile(path, volume);
    fs::permissions(path, fs::perms(0755));
    std::vector<std::string> argv = {path.string()};
    // The tail is split here into one argument per word, whereas runThroughSfxRun passes it whole.
    for (const std::string& token : tokensOf(tail)) argv.push_back(token);
    StubOutcome outcome;
    outcome.exitCode = runProgram(argv, here, work / "console", work / "errors");
    outcome.console = readText(work / "console");
    outcome.tree = treeOf(here);
    return outcome;
}

StubOutcome runThroughSfxRun(const fs::path& work, const std::string& volumeName, const Bytes& volume,
                             const std::string& tail, const std::vector<std::string>& options) {
    const fs::path here = work / "here";
    fs::create_directories(here);
    fs::path path = work / volumeName;
    writeFile(path, volume);
    std::vector<std::string> argv = {SFX_TOOL_PATH, "run"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path.string());
    // The tail stays a single argument, spaces included, and an empty one adds no argument.
    if (!tail.empty()) argv.push_back(tail);
    StubOutcome outcome;
    outcome.exitCode = runProgram(argv, here, work / "console", work / "errors");
    outcome.console = readText(work / "console");
    outcome.tree = treeOf(here);
    return outcome;
}

}  // namespace sfx::testing
