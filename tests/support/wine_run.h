// Windows programs run under Wine, headless, for the tests of the Windows stub. CTest
// makes one prefix for the whole run (SFX_WINE_PREFIX names it); a test program run by
// hand makes its own on first use, in a temporary directory, and ends its server when
// it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace sfx::testing {

// The Windows stub beside sfx.
std::filesystem::path windowsStubPath();

// Why the Windows stub cannot be run here (no stub built, no Wine, no prefix), or none.
std::optional<std::string> missingWine();

// Whether a missing Wine or Windows stub fails the test instead of skipping it, as
// for every cross-built stub where SFX_REQUIRE_CROSS_STUBS is set (as in CI).
bool wineRequired();

// The command that runs `program` under Wine with `args`.
std::vector<std::string> wineCommand(const std::filesystem::path& program, const std::vector<std::string>& args);

// `program` run under Wine in `cwd` with `args` as its command line, its output caught
// in files in `scratch`.
Outcome runUnderWine(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::filesystem::path& scratch);

}  // namespace sfx::testing

#define SFX_NEEDS_WINE()                                                          \
    do {                                                                          \
        if (auto sfxMissing = ::sfx::testing::missingWine()) {                    \
            if (::sfx::testing::wineRequired()) FAIL() << *sfxMissing;            \
            GTEST_SKIP() << *sfxMissing;                                          \
        }                                                                         \
    } while (false)
