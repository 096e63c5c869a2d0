// The shared folder beside the repository: the benchmark corpus and the members of an
// independent encoder. A test that needs it starts with SFX_NEEDS_SHARED("corpus/x"):
// where that is missing the test is skipped with one line that says what is missing
// and how to point at it, or fails where SFX_REQUIRE_SHARED is set (as in CI).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace sfx::testing {

// The folder: $SFX_SHARED_DIR when set, else the CMake setting of that name (by
// default the folder `shared` beside the repository).
std::filesystem::path sharedDirectory();

// Why `relative` (a file or folder inside the shared folder) cannot be used, or
// nothing when it is there.
std::optional<std::string> missingShared(const std::string& relative);

// True where a missing shared folder is a failure, not a skip.
bool sharedRequired();

// The bytes of a file inside the shared folder; empty when it cannot be read.
Bytes readSharedFile(const std::string& relative);

}  // namespace sfx::testing

#define SFX_NEEDS_SHARED(relative)                                                \
    do {                                                                          \
        if (auto sfxMissing = ::sfx::testing::missingShared(relative)) {          \
            if (::sfx::testing::sharedRequired()) FAIL() << *sfxMissing;          \
            GTEST_SKIP() << *sfxMissing;                                          \
        }                                                                         \
    } while (false)
