// Programs run as processes for the tests that check them whole: standard output byte
// for byte, standard error and the exit code; and the files they leave.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace sfx::testing {

struct Outcome {
    int exitCode = -1;  // -1 when the process did not end by exit
    std::string out;    // standard output, byte for byte
    std::string err;
};

// Runs `argv` in `cwd`, its output caught in files in `scratch`; or, with
// `readerGone`, standard output a pipe whose reader has already ended.
Outcome runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::filesystem::path& scratch, bool readerGone = false);

std::string readText(const std::filesystem::path& path);
Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes,
                std::filesystem::perms perms = std::filesystem::perms(0644));

// Every regular file under `root`, by relative path ('/' between components), with
// its contents; the paths upper-cased when `upperCase`.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& root, bool upperCase);

}  // namespace sfx::testing
