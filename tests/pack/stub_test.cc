#include "pack/stub.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "reader/stub_name.h"
#include "reader/volume_file.h"
#include "support/volume_fixture.h"
#include "volume/self_name_field.h"

namespace {

using sfx::testing::Bytes;

// A stub as another builder may have made it: no marker, its own name NUL-padded in a
// field of 13 bytes somewhere in its data.
Bytes foreignStub(const std::string& name, std::size_t at) {
    Bytes stub(400, 0x90);
    std::copy(name.begin(), name.end(), stub.begin() + at);
    std::fill_n(stub.begin() + at + name.size(), 13 - name.size(), 0);
    return stub;
}

// The stub with a valid archive behind it: the members before the directory, so that
// the stub ends at the first member, not at the directory.
Bytes volumeBytes(const Bytes& stub) {
    using namespace sfx::testing;
    RawVolume raw(stub);
    std::uint32_t member = raw.append(storedMember("data"));
    Bytes body = groupBytes(0, "", {{"A.TXT", member}});
    sfx::common::writeBe16(body, 0, std::uint16_t(8 + body.size()));
    std::uint32_t directory = raw.append(directoryBytes(body));
    raw.appendTrailer(directory);
    return raw.bytes;
}

sfx::reader::VolumeFile volumeWith(const Bytes& stub) {
    sfx::reader::OpenedVolume opened = sfx::reader::openVolume(volumeBytes(stub));
    EXPECT_EQ(opened.status, sfx::reader::VolumeStatus::Ok);
    return std::move(opened.volume);
}

// The stub of a volume as sfx build --stub-from takes it: the reader finds its bytes,
// the builder its field.
sfx::pack::BuildStatus stubFromVolume(const sfx::reader::VolumeFile& volume, std::string_view volumeName,
                                      std::optional<std::size_t> nameOffset, sfx::pack::Stub& stub) {
    sfx::reader::StubBytes found = sfx::reader::stubBytesOf(volume);
    if (!found.problem.empty()) return sfx::pack::BuildStatus::failure(found.problem);
    return sfx::pack::stubFromVolume(std::move(found.bytes), volumeName, nameOffset, stub);
}

TEST(StubTest, AVolumesStubIsTheBytesBeforeItsMembersWithItsOwnNameFound) {
    Bytes stub = foreignStub("ARCSET_2.EXE", 300);
    sfx::pack::Stub taken;
    sfx::pack::BuildStatus status = stubFromVolume(volumeWith(stub), "arcset_2.exe", std::nullopt, taken);
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(taken.bytes, stub);
    EXPECT_EQ(taken.nameOffset, 300u);

    Bytes named;
    ASSERT_TRUE(sfx::pack::namedStub(taken, "ARCSET_3.EXE", named).ok);
    Bytes expected = foreignStub("ARCSET_3.EXE", 300);
    EXPECT_EQ(named, expected);

    // Where the name is not to be found, the offset given says where the field is.
    EXPECT_FALSE(stubFromVolume(volumeWith(stub), "COPY.EXE", std::nullopt, taken).ok);
    ASSERT_TRUE(stubFromVolume(volumeWith(stub), "COPY.EXE", 300, taken).ok);
    EXPECT_EQ(taken.nameOffset, 300u);
}

TEST(StubTest, RefusesWhatGivesNoStubOrNoField) {
    struct Case {
        const char* what;
        Bytes volume;
        std::optional<std::size_t> nameOffset;
        const char* message;
    };
    Bytes twice = foreignStub("VOL.EXE", 20);
    Bytes again = foreignStub("VOL.EXE", 200);
    std::copy_n(again.begin() + 200, 13, twice.begin() + 200);
    Bytes looping = volumeBytes(foreignStub("VOL.EXE", 20));
    std::size_t group = looping.size() - 4 - 22 + 8;  // the first group's nextGroupOffset
    looping[group] = 0, looping[group + 1] = 8;       // points at itself
    const Case cases[] = {
        {"a looping chain", looping, std::nullopt, "damaged"},
        {"the name twice", volumeBytes(twice), std::nullopt, "more than one place"},
        {"no name", volumeBytes(foreignStub("OTHER.EXE", 20)), std::nullopt, "--name-offset"},
        {"offset past the stub", volumeBytes(foreignStub("VOL.EXE", 20)), 390, "past the end"},
    };
    for (const Case& c : cases) {
        sfx::reader::OpenedVolume opened = sfx::reader::openVolume(c.volume);
        ASSERT_EQ(opened.status, sfx::reader::VolumeStatus::Ok) << c.what;
        sfx::pack::Stub taken;
        sfx::pack::BuildStatus status = stubFromVolume(opened.volume, "VOL.EXE", c.nameOffset, taken);
        EXPECT_FALSE(status.ok) << c.what;
        EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
    }
}

}  // namespace
