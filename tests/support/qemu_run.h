// The aarch64 stub run under qemu's user-mode emulator, for its tests on a machine of
// another processor. Where the stub was not built (no cross compiler) or qemu is not
// installed, the tests that need them skip with a line that says what is missing, or
// fail where SFX_REQUIRE_CROSS_STUBS is set (as in CI).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace sfx::testing {

// The aarch64 stub beside sfx.
std::filesystem::path aarch64StubPath();

// Why the aarch64 stub cannot be run here, or none.
std::optional<std::string> missingAarch64();

bool crossStubsRequired();

// The command that runs `program` with `args`: itself on an aarch64 machine, else
// under qemu-aarch64-static.
std::vector<std::string> aarch64Command(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace sfx::testing

#define SFX_NEEDS_AARCH64()                                                       \
    do {                                                                          \
        if (auto sfxMissing = ::sfx::testing::missingAarch64()) {                 \
            if (::sfx::testing::crossStubsRequired()) FAIL() << *sfxMissing;      \
            GTEST_SKIP() << *sfxMissing;                                          \
        }                                                                         \
    } while (false)
