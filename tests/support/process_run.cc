/*
 * Runs a program as a child process and hands back its exit code and output, with helpers that
 * write and read the files around it. Output goes to files in the scratch directory, not through
 * pipes, so a child with much to say cannot block while the parent waits for it. They are read
 * only after the child has ended.
 */
#include "support/process_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace sfx::testing {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const Bytes& bytes, fs::perms perms) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::permissions(path, perms);
}

Bytes readBytes(const fs::path& path) {
    std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

Outcome runProcess(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& scratch,
                   bool readerGone, rlim_t fileSizeLimit) {
    fs::path outPath = scratch / "stdout", errPath = scratch / "stderr";
    int pipeEnds[2] = {-1, -1};
    if (readerGone && pipe(pipeEnds) != 0) return {};
    // Closed before the fork, so neither process holds a reading end and the child's first write
    // to stdout meets a broken pipe.
    if (readerGone) ::close(pipeEnds[0]);
    pid_t pid = fork();
    if (pid == 0) {
        int out = readerGone ? pipeEnds[1] : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        rlimit limit{fileSizeLimit, fileSizeLimit};
        if (fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        // A pending alarm survives execv, so a program that hangs is ended by SIGALRM, which shows
        // up as exit code -1.
        alarm(RUN_TIME_LIMIT);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // There is no PATH search, and a relative program path counts from cwd, since chdir came
        // first.
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the parent's exit handlers and buffered output,
        // which the child holds copies of.
        _exit(127);
    }
    if (readerGone) ::close(pipeEnds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readText(outPath);
    outcome.err = readText(errPath);
    return outcome;
}

Outcome runUnderAddressLimit(unsigned kibibytes, std::vector<std::string> argv, const fs::path& cwd,
                             const fs::path& scratch, unsigned stackKibibytes) {
#if !defined(__SANITIZE_ADDRESS__)
    const std::string stack = stackKibibytes != 0 ? "ulimit -s " + std::to_string(stackKibibytes) + " && " : "";
    // The shell takes the first argument behind the script as $0 and the rest as $@, so exec
    // starts the original command unchanged, under the limits just set. AddressSanitizer reserves
    // far more address space than such limits allow, so its builds run without them.
    argv.insert(argv.begin(),
                {"/bin/sh", "-c", stack + "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\" \"$@\""});
#else
    (void)kibibytes;
    (void)stackKibibytes;
#endif
    return runProcess(argv, cwd, scratch);
}

// Every file under `root`, by relative path, with its contents.
std::map<std::string, std::string> treeFiles(const fs::path& root, bool upperCase) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string relative = fs::relative(entry.path(), root).string();
        if (upperCase)
            for (char& c : relative) c = char(std::toupper(static_cast<unsigned char>(c)));
        files[relative] = readText(entry.path());
    }
    return files;
}

}  // namespace sfx::testing
