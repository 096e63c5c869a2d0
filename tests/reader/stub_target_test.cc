// What a volume's stub is made for: the target table, and the guess from an executable
// header for a stub of any make.
#include "reader/stub_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/volume_fixture.h"
#include "volume/self_name_field.h"

namespace sfx::reader {
namespace {

using testing::Bytes;

Bytes elfHeader(std::uint16_t machine, std::uint8_t data = 1) {
    Bytes head(64, 0);
    std::memcpy(head.data(), "\x7F" "ELF", 4);
    head[4] = 2;
    head[5] = data;
    head[18] = std::uint8_t(machine);
    head[19] = std::uint8_t(machine >> 8);
    return head;
}

// An MZ header, with a PE header of `machine` at 0x80 when `machine` is not 0.
Bytes mzHeader(std::uint16_t machine, std::uint32_t peAt = 0x80) {
    Bytes head(0x200, 0);
    head[0] = 'M';
    head[1] = 'Z';
    if (machine != 0) {
        head[0x3C] = std::uint8_t(peAt);
        head[0x3D] = std::uint8_t(peAt >> 8);
        if (peAt + 6 <= head.size()) {
            std::memcpy(head.data() + peAt, "PE\0\0", 4);
            head[peAt + 4] = std::uint8_t(machine);
            head[peAt + 5] = std::uint8_t(machine >> 8);
        }
    }
    return head;
}

TEST(StubTarget, EveryTargetHasOneNameAndOneFile) {
    std::set<std::string> names, files;
    for (const TargetRow& row : stubTargets()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(files.insert(row.stubFile).second) << row.stubFile;
        EXPECT_EQ(targetNamed(row.name), &row);
        EXPECT_EQ(&targetRow(row.target), &row);
    }
    EXPECT_EQ(names, (std::set<std::string>{"linux-x86_64", "linux-aarch64", "windows-x86_64", "dos"}));
    // host is the machine's own, chosen apart from the table; names are as typed.
    EXPECT_EQ(targetNamed("host"), nullptr);
    EXPECT_EQ(targetNamed("DOS"), nullptr);
    EXPECT_EQ(targetNamed(""), nullptr);
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(hostTarget(), StubTarget::LinuxX86_64);
#endif
}

TEST(StubTarget, TheHeaderTellsWhatAStubRunsOn) {
    struct Case {
        const char* what;
        Bytes head;
        std::optional<StubTarget> target;
        const char* format;
    };
    Bytes cutPe = mzHeader(0x8664);
    cutPe.resize(0x84);  // the PE header's machine field lies past the end
    const Case cases[] = {
        {"x86-64 ELF", elfHeader(62), StubTarget::LinuxX86_64, "ELF for x86-64"},
        {"aarch64 ELF", elfHeader(183), StubTarget::LinuxAarch64, "ELF for aarch64"},
        {"i386 ELF", elfHeader(3), std::nullopt, "ELF for 32-bit x86"},
        {"big-endian ELF", elfHeader(183 << 8, 2), std::nullopt, "ELF, big-endian"},
        {"ELF cut short", Bytes{0x7F, 'E', 'L', 'F', 2, 1}, std::nullopt, "ELF, cut short"},
        {"x86-64 PE", mzHeader(0x8664), StubTarget::WindowsX86_64, "PE for x86-64"},
        {"ARM64 PE", mzHeader(0xAA64), std::nullopt, "PE for ARM64"},
        {"DOS", mzHeader(0), StubTarget::Dos, "MZ (DOS)"},
        // A PE pointer past the header, or one that runs off it, leaves a DOS program.
        {"PE pointer past the end", mzHeader(0x8664, 0x1000), StubTarget::Dos, "MZ (DOS)"},
        {"PE header cut", cutPe, StubTarget::Dos, "MZ (DOS)"},
        {"a script", Bytes{'#', '!', '/', 'b'}, std::nullopt, "a script"},
        {"nothing", Bytes{}, std::nullopt, "nothing"},
        {"junk", Bytes(100, 0xCC), std::nullopt, "no executable header known here"},
    };
    for (const Case& c : cases) {
        StubKind kind = stubKindOf(c.head);
        EXPECT_EQ(kind.target, c.target) << c.what;
        EXPECT_EQ(kind.format, c.format) << c.what;
    }
}

TEST(StubTarget, AVolumeStubIsOursWhenItHoldsTheNameFieldMarker) {
    Bytes ours = elfHeader(183);
    ours.insert(ours.end(), volume::SELF_NAME_MARKER, volume::SELF_NAME_MARKER + volume::SELF_NAME_MARKER_SIZE);
    ours.resize(ours.size() + volume::SELF_NAME_FIELD_SIZE, 0);
    for (const auto& [stub, isOurs] : {std::pair{ours, true}, std::pair{elfHeader(183), false}}) {
        OpenedVolume opened = openVolume(testing::buildVolume(stub, {{"", {}}}).bytes);
        ASSERT_EQ(opened.status, VolumeStatus::Ok);
        VolumeStub found = volumeStub(opened.volume);
        EXPECT_EQ(found.ours, isOurs);
        EXPECT_EQ(found.kind.target, StubTarget::LinuxAarch64);
    }
}

}  // namespace
}  // namespace sfx::reader
