// Programs run as processes for the tests that check them whole: standard output byte
// for byte, standard error and the exit code; and the files they leave.
#pragma once

#include <sys/resource.h>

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

// A run that hangs is ended by the alarm after this many seconds, and fails.
constexpr unsigned RUN_TIME_LIMIT = 60;

// Runs `argv` in `cwd`, its output caught in files in `scratch`; or, with
// `readerGone`, standard output a pipe whose reader has already ended. With
// `fileSizeLimit`, no file the process writes may grow beyond that many bytes.
Outcome runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const std::filesystem::path& scratch, bool readerGone = false,
                   rlim_t fileSizeLimit = RLIM_INFINITY);

// Runs `argv` as runProcess does, under an address-space limit of `kibibytes`, and
// with each thread's stack `stackKibibytes` where that is not 0; built with
// AddressSanitizer, whose shadow memory alone takes more than any such limit, without
// either.
Outcome runUnderAddressLimit(unsigned kibibytes, std::vector<std::string> argv, const std::filesystem::path& cwd,
                             const std::filesystem::path& scratch, unsigned stackKibibytes = 0);

std::string readText(const std::filesystem::path& path);
Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes,
                std::filesystem::perms perms = std::filesystem::perms(0644));

// Every regular file under `root`, by relative path ('/' between components), with
// its contents; the paths upper-cased when `upperCase`.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& root, bool upperCase);

}  // namespace sfx::testing
