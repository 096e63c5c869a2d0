// Members unpacked from a volume one after another through one work area: each decodes
// as it would first, whatever the member before it left in the code tables.
#include "reader/member_unpack.h"

#include <gtest/gtest.h>

#include <memory>

#include "pack/packed_member.h"
#include "reader/directory_listing.h"
#include "support/volume_fixture.h"
#include "unpack/stream_writer.h"

namespace sfx::reader {
namespace {

using testing::Bytes;

class KeepSink : public MemberSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        kept.insert(kept.end(), bytes.begin(), bytes.end());
        return true;
    }
    Bytes kept;
};

TEST(MemberUnpack, AMemberThatKeepsATableOfTheMemberBeforeItIsDamage) {
    using namespace sfx::testing;
    const CodeTable full = fullTable();
    const StreamBytes first = {'f', 'i', 'r', 's', 't'};
    const StreamBytes second = {'k', 'e', 'p', 't', 'k', 'e', 'p', 't'};
    // The first member sends its three tables. Each of the others keeps one of them (a
    // count of 0) and sends the other two: it would decode with the first member's
    // table, were that still there.
    StreamWriter sends;
    sends.bits(0, 2);
    chunkHeader(sends, &full, &full, &full, 1);
    literalRun(sends, full, first);
    std::vector<FixtureFile> files{{"SENDS", packedMember(sends.bytes, first, 1)}};
    const char* const kept[] = {"RUN", "DISTANCE", "LENGTH"};
    for (int k = 0; k < 3; ++k) {
        StreamWriter keeps;
        keeps.bits(0, 2);
        chunkHeader(keeps, k == 0 ? nullptr : &full, k == 1 ? nullptr : &full, k == 2 ? nullptr : &full, 2);
        literalRun(keeps, full, StreamBytes(second.begin(), second.begin() + 4));
        match(keeps, full, full, 3, 2);  // the four bytes again
        literalRun(keeps, full, {});
        files.push_back({kept[k], packedMember(keeps.bytes, second, 1)});
    }
    const BuiltVolume built = buildVolume(Bytes(64), {{"", files}});
    OpenedVolume opened = openVolume(built.bytes);
    ASSERT_EQ(opened.status, VolumeStatus::Ok);

    for (const char* name : kept) {
        SCOPED_TRACE(name);
        auto work = std::make_unique<unpack::WorkArea>();
        KeepSink sent;
        const unpack::UnpackStatus sentStatus = unpackFromVolume(opened.volume, built.memberOffsets.at("SENDS"), sent, *work);
        ASSERT_TRUE(sentStatus.ok) << sentStatus.value;
        EXPECT_EQ(sent.kept, first);
        // Straight behind it and on a fresh work area alike: not the bytes it claims.
        for (bool fresh : {false, true}) {
            SCOPED_TRACE(fresh ? "fresh work area" : "behind the first member");
            if (fresh) work = std::make_unique<unpack::WorkArea>();
            KeepSink keeps;
            const unpack::UnpackStatus status = unpackFromVolume(opened.volume, built.memberOffsets.at(name), keeps, *work);
            EXPECT_FALSE(status.ok);
            EXPECT_EQ(status.value, unpack::DATA_CRC_MISMATCH);
            EXPECT_NE(keeps.kept, second);
        }
    }
}

TEST(MemberUnpack, MembersReadTogetherGiveEachItsOwnBytesOfItsOwnVolume) {
    using namespace sfx::testing;
    // Two volumes of one layout and other bytes, members stored and packed side by side.
    auto volumeOf = [](char fill) {
        std::vector<FixtureFile> files;
        for (int i = 0; i < 6; ++i) {
            const std::string text(100 + 700 * i, static_cast<char>(fill + i));
            files.push_back({"F" + std::to_string(i), i % 2 ? storedMember(text)
                                                            : pack::encodePackedMember(Bytes(text.begin(), text.end())).value()});
        }
        return buildVolume(Bytes(64), {{"", files}}).bytes;
    };
    OpenedVolume a = openVolume(volumeOf('a'));
    OpenedVolume b = openVolume(volumeOf('m'));
    ASSERT_EQ(a.status, VolumeStatus::Ok);
    ASSERT_EQ(b.status, VolumeStatus::Ok);
    auto work = std::make_unique<unpack::WorkArea>();
    VolumeReads reads;
    for (const VolumeFile* volume : {&a.volume, &b.volume, &a.volume})
        for (const ListedGroup& group : listDirectory(*volume).groups)
            for (const ListedFile& file : group.files) {
                SCOPED_TRACE(file.fileName);
                KeepSink alone;
                KeepSink together;
                const unpack::UnpackStatus aloneStatus =
                    unpackFromVolume(*volume, file.memberOffset, alone, *work, file.member.end());
                const unpack::UnpackStatus status =
                    unpackFromVolume(*volume, file.memberOffset, together, *work, file.member.end(), &reads);
                EXPECT_TRUE(aloneStatus.ok);
                EXPECT_TRUE(status.ok);
                EXPECT_EQ(together.kept, alone.kept);
            }
}

}  // namespace
}  // namespace sfx::reader
