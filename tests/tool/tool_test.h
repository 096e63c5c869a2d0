// The sfx tool's reading side as processes: a scratch directory per test, volumes
// written into it, and sfx run there with its output and exit code caught.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_run.h"
#include "support/scratch_directory.h"
#include "support/volume_fixture.h"

namespace sfx::testing {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratchDirectory_.path();
        ASSERT_FALSE(root_.empty());
        std::filesystem::create_directories(root_ / ".out");
    }
    // sfx with `arguments`, run in `cwd` (the scratch directory by default).
    Outcome sfx(const std::vector<std::string>& arguments, const std::filesystem::path& cwd = {}) {
        std::vector<std::string> argv{SFX_TOOL_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv, cwd.empty() ? root_ : cwd, root_ / ".out");
    }
    std::string writeVolume(const std::string& name, const Bytes& bytes) {
        writeBytes(root_ / name, bytes, std::filesystem::perms(0755));
        return (root_ / name).string();
    }
    std::filesystem::path directory(const std::string& name) {
        std::filesystem::create_directories(root_ / name);
        return root_ / name;
    }

    ScratchDirectory scratchDirectory_{"tool"};
    std::filesystem::path root_;
};

inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace sfx::testing
