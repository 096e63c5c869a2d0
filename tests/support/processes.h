// Whole programs as processes, for the suites that run sfx and volumes as a user does,
// and the trees they read and write.
#pragma once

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

// Runs `argv` in `cwd`, its output caught in files beside `scratch`; or, with
// `readerGone`, standard output a pipe whose reader has already ended.
Outcome runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::filesystem::path& scratch, bool readerGone = false);

// A file's bytes as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

// Every file under `root`, by relative path (upper-cased when asked), with its contents.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& root, bool upperCase);

}  // namespace sfx::testing
