// What the sfx build suites share: a scratch directory with a tree to pack, sfx and
// its volumes run as processes, and the stub's bytes with its name field found.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_run.h"
#include "support/scratch_directory.h"
#include "volume/self_name_field.h"

namespace sfx::testing {

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratchDirectory_.path();
        ASSERT_FALSE(root_.empty());
        scratch_ = root_ / "scratch";
        tree_ = root_ / "tree";
        std::filesystem::create_directories(scratch_);
        std::filesystem::create_directories(tree_);
    }

    Outcome run(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
        return runProcess(argv, cwd, scratch_);
    }
    // sfx build with these arguments, run in the scratch root.
    Outcome build(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {SFX_TOOL_PATH, "build"});
        return run(arguments, root_);
    }
    std::filesystem::path emptyDirectory(const std::string& name) {
        std::filesystem::create_directories(root_ / name);
        return root_ / name;
    }
    void file(const std::filesystem::path& relative, const std::string& contents) {
        std::filesystem::create_directories((tree_ / relative).parent_path());
        std::ofstream(tree_ / relative, std::ios::binary) << contents;
    }

    sfx::testing::ScratchDirectory scratchDirectory_{"build"};
    std::filesystem::path root_, scratch_, tree_;
};

// Bytes that do not pack, the same on every run.
inline std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += char((seed = seed * 1103515245 + 12345) >> 24);
    return bytes;
}

inline std::string stubBytes() { return readText(SFX_STUB_PATH); }

// Where the stub as built keeps its 13-byte name field.
inline std::size_t stubNameOffset() {
    std::string stub = stubBytes();
    std::string marker(sfx::volume::SELF_NAME_MARKER, sfx::volume::SELF_NAME_MARKER_SIZE);
    return stub.find(marker) + marker.size();
}

}  // namespace sfx::testing
