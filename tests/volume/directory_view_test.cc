#include "volume/directory_view.h"

#include <gtest/gtest.h>

#include "support/volume_fixture.h"
#include "common/byte_order.h"
#include "volume/volume_layout.h"

namespace sfx::volume {
namespace {

using testing::Bytes;

std::string nameOf(const std::uint8_t* name) { return reinterpret_cast<const char*>(name); }

TEST(VolumeFixture, LaysVolumesOutAsTheBuilderDoes) {
    const Bytes stub(100, 0x4D);
    testing::BuiltVolume built = testing::buildVolume(
        stub, {{"SUB\\", {{"B", testing::storedMember("bb")}}}, {"", {{"A", testing::storedMember("a")}}}});
    const Bytes& v = built.bytes;

    std::span<const std::uint8_t> trailer(v.data() + v.size() - TRAILER_SIZE, TRAILER_SIZE);
    EXPECT_EQ(trailerDirectoryOffset(trailer), stub.size());
    std::span<const std::uint8_t> directory(v.data() + stub.size(), built.directorySize);
    ASSERT_TRUE(hasDirectoryMagic(directory));
    EXPECT_EQ(headerDirectorySize(directory), built.directorySize);
    // Top-level group (2+1+6+1) and SUB\ (2+5+6+1) behind the header.
    EXPECT_EQ(built.directorySize, 8 + 10 + 14);
    Bytes body(directory.begin() + 8, directory.end());
    EXPECT_EQ(common::readBe16(directory, HEADER_DIRECTORY_CRC), testing::crc16(body));

    // Members back to back behind the directory, the top-level group's last.
    const std::uint32_t membersAt = static_cast<std::uint32_t>(stub.size() + built.directorySize);
    EXPECT_EQ(built.memberOffsets.at("SUB\\B"), membersAt);
    EXPECT_EQ(built.memberOffsets.at("A"), membersAt + 10);
    EXPECT_EQ(v.size(), membersAt + 10 + 9 + TRAILER_SIZE);

    DirectoryView view(directory, built.directorySize);
    std::optional<DirectoryGroup> top = view.groupAt(FIRST_GROUP_OFFSET);
    ASSERT_TRUE(top);
    EXPECT_EQ(nameOf(top->groupName), "");
    EXPECT_EQ(top->nextGroupOffset, 18);
    std::optional<FileRecord> a = view.recordAt(top->firstRecordOffset);
    ASSERT_TRUE(a);
    EXPECT_EQ(nameOf(a->fileName), "A");
    EXPECT_EQ(a->memberOffset, membersAt + 10);
    EXPECT_EQ(view.endsGroupAt(a->nextRecordOffset), std::optional<bool>(true));
    std::optional<DirectoryGroup> sub = view.groupAt(top->nextGroupOffset);
    ASSERT_TRUE(sub);
    EXPECT_EQ(nameOf(sub->groupName), "SUB\\");
    EXPECT_EQ(sub->nextGroupOffset, built.directorySize);
}

TEST(DirectoryView, GivesNoViewThatRunsPastDirectorySize) {
    Bytes directory = testing::directoryBytes(testing::groupBytes(23, "SUB\\", {{"NAME", 7}}));
    const std::uint16_t size = static_cast<std::uint16_t>(directory.size());  // 8 + 2 + 5 + 9 + 1
    directory.resize(DIRECTORY_BUFFER_SIZE, 0);  // the rest of the buffer holds NULs

    EXPECT_TRUE(DirectoryView(directory, size).recordAt(15));
    EXPECT_FALSE(DirectoryView(directory, size - 2).recordAt(15)) << "memberOffset cut";
    EXPECT_FALSE(DirectoryView(directory, 19).recordAt(15)) << "name cut";
    EXPECT_TRUE(DirectoryView(directory, 15).groupAt(8));
    EXPECT_FALSE(DirectoryView(directory, 14).groupAt(8)) << "group name cut";
    EXPECT_FALSE(DirectoryView(directory, 9).groupAt(8)) << "nextGroupOffset cut";
    EXPECT_FALSE(DirectoryView(directory, size).endsGroupAt(size));
    EXPECT_FALSE(DirectoryView(directory, size).groupAt(size - 1));
}

}  // namespace
}  // namespace sfx::volume
