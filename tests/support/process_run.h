// Whole programs as processes, for the suites that run sfx and volumes as a user does,
// and the trees they read and write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sfx::testing {

struct Outcome {
    int exitCode = -1;
    std::string out;  // standard output, byte for byte
    std::string err;
};

// A run that hangs is ended by the alarm after this many seconds, and fails.
constexpr unsigned RUN_TIME_LIMIT = 60;

// Runs `argv` in `cwd`, its output caught in files beside `scratch`; or, with
// `readerGone`, standard output a pipe whose reader has already ended. With
// `fileSizeLimit` above 0, no file the process writes may grow beyond that many bytes.
Outcome runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::filesystem::path& scratch, bool readerGone = false, std::uint64_t fileSizeLimit = 0);

// A file's bytes as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

// Every file under `root`, by relative path (upper-cased when asked), with its contents.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& root, bool upperCase);

}  // namespace sfx::testing
