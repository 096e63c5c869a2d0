/*
 * Checks reading a volume's directory: where its groups and records lie, and that nothing is read
 * past the directory's size. Each view is built over a byte span, a size and a name index, so the
 * index has to be built from the same two first. The tests walk a built volume, cut a small
 * directory at chosen bytes, and compare the index with a plain backward scan.
 */
#include "volume/directory_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/volume_fixture.h"
#include "common/byte_order.h"
#include "volume/volume_layout.h"

namespace sfx::volume {
namespace {

using testing::Bytes;

std::string nameOf(const std::uint8_t* name) { return reinterpret_cast<const char*>(name); }

// A view with its own index of names, built over the same bytes and size.
struct IndexedView {
    // The index is filled before the view receives it. It is declared ahead of the view too, so it
    // is destroyed after it.
    IndexedView(std::span<const std::uint8_t> directory, std::uint16_t size) : names(std::make_unique<NameIndex>()) {
        names->build(directory, size);
        view.emplace(directory, size, *names);
    }
    const DirectoryView* operator->() const { return &*view; }
    std::unique_ptr<NameIndex> names;
    std::optional<DirectoryView> view;
};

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
    // With a 100-byte stub and a 32-byte directory, members start at 132. B takes 8 header bytes
    // and 2 of data, so A starts at 142, although its group comes first in the directory.
    EXPECT_EQ(built.memberOffsets.at("SUB\\B"), membersAt);
    EXPECT_EQ(built.memberOffsets.at("A"), membersAt + 10);
    EXPECT_EQ(v.size(), membersAt + 10 + 9 + TRAILER_SIZE);

    IndexedView view(directory, built.directorySize);
    std::optional<DirectoryGroup> top = view->groupAt(FIRST_GROUP_OFFSET);
    ASSERT_TRUE(top);
    EXPECT_EQ(nameOf(top->groupName), "");
    EXPECT_EQ(top->nextGroupOffset, 18);
    std::optional<FileRecord> a = view->recordAt(top->firstRecordOffset);
    ASSERT_TRUE(a);
    EXPECT_EQ(nameOf(a->fileName), "A");
    EXPECT_EQ(a->memberOffset, membersAt + 10);
    EXPECT_EQ(view->endsGroupAt(a->nextRecordOffset), std::optional<bool>(true));
    std::optional<DirectoryGroup> sub = view->groupAt(top->nextGroupOffset);
    ASSERT_TRUE(sub);
    EXPECT_EQ(nameOf(sub->groupName), "SUB\\");
    EXPECT_EQ(sub->nextGroupOffset, built.directorySize);
}

TEST(DirectoryView, GivesNoViewThatRunsPastDirectorySize) {
    Bytes directory = testing::directoryBytes(testing::groupBytes(23, "SUB\\", {{"NAME", 7}}));
    const std::uint16_t size = static_cast<std::uint16_t>(directory.size());  // 8 + 2 + 5 + 9 + 1
    // With NULs behind the cut, a scan that ignored the size would still find an end for the name,
    // so only the size check can refuse it.
    directory.resize(DIRECTORY_BUFFER_SIZE, 0);  // the rest of the buffer holds NULs

    EXPECT_TRUE(IndexedView(directory, size)->recordAt(15));
    EXPECT_FALSE(IndexedView(directory, size - 2)->recordAt(15)) << "memberOffset cut";
    // The record's name fills 15 to 18 and its NUL is at 19, just outside a size of 19. The member
    // offset follows at 20 to 23, so size 23 loses its last byte.
    EXPECT_FALSE(IndexedView(directory, 19)->recordAt(15)) << "name cut";
    EXPECT_TRUE(IndexedView(directory, 15)->groupAt(8));
    EXPECT_FALSE(IndexedView(directory, 14)->groupAt(8)) << "group name cut";
    EXPECT_FALSE(IndexedView(directory, 9)->groupAt(8)) << "nextGroupOffset cut";
    // This tests for an empty optional, not for an answer of false.
    EXPECT_FALSE(IndexedView(directory, size)->endsGroupAt(size));
    EXPECT_FALSE(IndexedView(directory, size)->groupAt(size - 1));
}

// The index gives, for every offset, the NUL that a scan from it finds first, whatever
// the density of NULs and wherever directorySize cuts.
TEST(NameIndex, FindsTheNulThatAScanFinds) {
    struct Case { const char* name; unsigned nulEvery; std::uint16_t size; };
    constexpr Case CASES[] = {
        {"dense", 3, 0xFFFF}, {"sparse", 5000, 0xFFFF}, {"one NUL near the end", 0, 0xFFFF},
        {"cut inside a word", 97, 1000}, {"the header alone", 7, 8}, {"an empty directory", 7, 0},
    };
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Bytes directory(DIRECTORY_BUFFER_SIZE);
        // A nulEvery of 0 skips the modulo and leaves no NUL here; other bytes are 1 to 255.
        for (auto& b : directory) b = static_cast<std::uint8_t>(c.nulEvery && next() % c.nulEvery == 0 ? 0 : 1 + next() % 255);
        if (c.nulEvery == 0) directory[0xFFF0] = 0;
        auto names = std::make_unique<NameIndex>();
        names->build(directory, c.size);
        std::optional<std::uint32_t> scanned;
        // Going down from 0xFFFF, scanned holds the nearest NUL at or after the current offset.
        // With size 1000, offsets from 1000 up expect nothing, and NULs there are not counted.
        for (std::uint32_t at = 0x10000; at-- > 0;) {
            if (at < c.size && directory[at] == 0) scanned = at;
            ASSERT_EQ(names->nulFrom(at), at < c.size ? scanned : std::nullopt) << "at " << at;
        }
    }
}

}  // namespace
}  // namespace sfx::volume
