// What the writer suites share: a stand-in for the host stub, a file's bytes, and a
// scratch directory with a tree to read and a folder to write volumes into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"
#include "volume/self_name_field.h"

namespace sfx::testing {

// Some code bytes, the marked name field holding "SFXSTUB", more bytes.
inline std::vector<std::uint8_t> fakeStub() {
    std::string stub(100, '\x90');
    stub.append(volume::SELF_NAME_MARKER, volume::SELF_NAME_MARKER_SIZE);
    stub.append("SFXSTUB\0\0\0\0\0\0", 13);
    stub.append(50, '\xCC');
    return std::vector<std::uint8_t>(stub.begin(), stub.end());
}
constexpr std::size_t FAKE_STUB_NAME_AT = 100 + volume::SELF_NAME_MARKER_SIZE;

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratchDirectory_.path();
        ASSERT_FALSE(root_.empty());
        tree_ = root_ / "tree";
        out_ = root_ / "out";
        std::filesystem::create_directories(tree_);
        std::filesystem::create_directories(out_);
    }

    ScratchDirectory scratchDirectory_{"writer"};
    std::filesystem::path root_, tree_, out_;
};

}  // namespace sfx::testing
