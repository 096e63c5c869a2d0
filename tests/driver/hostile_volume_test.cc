// Volumes built to do harm: names that reach outside the destination, directory
// chains that loop or run off the directory, members past the end of the file.
#include <gtest/gtest.h>

#include "driver/run_helpers.h"

namespace sfx::testing {
namespace {

using Paths = std::vector<std::string>;

bool insideOut(const std::string& path) {
    if (path.rfind("OUT", 0) != 0) return false;
    std::string rest = path.substr(3);
    return rest.empty() || (rest[0] == '\\' && rest.find("..") == std::string::npos &&
                            rest.find(':') == std::string::npos && rest.find("\\\\") == std::string::npos);
}

TEST(HostileVolume, NamesThatReachOutsideTheDestinationAreReportedAsFailedCreates) {
    BuiltVolume volume = buildVolume(Bytes(16), {
        {"", {{"..", storedMember("1")}, {"\\ABS.TXT", storedMember("2")}, {"C:Z", storedMember("3")},
              {"OK.TXT", storedMember("ok")}, {"..|UP.TXT", storedMember("4")}}},
        {"..\\", {{"EVIL.TXT", storedMember("5")}}},
        {"\\", {{"ROOT.TXT", storedMember("6")}}},
        {"C:\\", {{"X", storedMember("7")}}},
        {"A|..|", {{"Y", storedMember("8")}}},
        {"SUB\\", {{"FINE", storedMember("fine")}}},
    });
    FakeHost host;
    EXPECT_EQ(runVolume(host, volume.bytes, "out"), 2);
    EXPECT_EQ(created(host), (Paths{"OUT\\OK.TXT", "OUT\\SUB\\FINE"}));
    for (const std::string& path : host.made()) EXPECT_TRUE(insideOut(path)) << path;
    for (const std::string& path : created(host)) EXPECT_TRUE(insideOut(path)) << path;
    // Refused groups get no directory: only the top-level group's and SUB\'s chains.
    EXPECT_EQ(host.made(), (Paths{"OUT", "OUT", "OUT\\SUB"}));
    EXPECT_EQ(reportOf(host),
              "OUT\\.. Open File Error!\n\r"
              "OUT\\\\ABS.TXT Open File Error!\n\r"
              "OUT\\C:Z Open File Error!\n\r"
              "OUT\\OK.TXT\n\r"
              "OUT\\..\\UP.TXT Open File Error!\n\r"
              "OUT\\..\\EVIL.TXT Open File Error!\n\r"
              "OUT\\\\ROOT.TXT Open File Error!\n\r"
              "OUT\\C:\\X Open File Error!\n\r"
              "OUT\\A\\..\\Y Open File Error!\n\r"
              "OUT\\SUB\\FINE\n\r");

    // Under stopOnError a refused file ends the run like any failed create.
    FakeHost stopping;
    EXPECT_EQ(runVolume(stopping, volume.bytes, "out -e"), 0);
    EXPECT_EQ(reportOf(stopping), "OUT\\.. Open File Error!\n\r");
}

// A directory body whose groups lie at the offsets the test chooses; members are
// stored members placed behind it.
struct Layout {
    RawVolume volume;
    std::uint32_t member(std::string_view text) { return volume.append(storedMember(text)); }
    void finish(const Bytes& body, std::uint16_t directorySize) {
        volume.appendTrailer(volume.append(directoryBytes(body, directorySize)));
    }
};

TEST(HostileVolume, AChainThatLoopsEndsThePass) {
    Layout layout;
    std::uint32_t a = layout.member("a");
    std::uint32_t b = layout.member("b");
    // Group at 8 ("" with A, 10 bytes) leads to 18 ("S\" with B), which leads back to 8.
    Bytes body = groupBytes(18, "", {{"A", a}});
    appendBytes(body, groupBytes(8, "S\\", {{"B", b}}));
    layout.finish(body, static_cast<std::uint16_t>(8 + body.size()));

    FakeHost host;
    EXPECT_EQ(runVolume(host, layout.volume.bytes, "OUT"), 2);
    EXPECT_EQ(created(host), (Paths{"OUT\\A", "OUT\\S\\B"}));

    // A group that leads to itself.
    Layout self;
    std::uint32_t c = self.member("c");
    Bytes loop = groupBytes(8, "", {{"C", c}});
    self.finish(loop, static_cast<std::uint16_t>(8 + loop.size()));
    FakeHost selfHost;
    EXPECT_EQ(runVolume(selfHost, self.volume.bytes, "OUT *.* C"), 2);  // once in each pass
    EXPECT_EQ(created(selfHost), (Paths{"OUT\\C", "OUT\\C"}));
}

TEST(HostileVolume, AValidChainThatPointsBackwardsIsReadWhole) {
    Layout layout;
    std::uint32_t a = layout.member("a");
    std::uint32_t b = layout.member("b");
    std::uint32_t c = layout.member("c");
    // Stored in the order top, SUB\, OT\; the chain goes top, OT\, then back to SUB\.
    const std::uint16_t subAt = 8 + 10;
    const std::uint16_t otherAt = subAt + 14;
    const std::uint16_t size = otherAt + 13;
    Bytes body = groupBytes(otherAt, "", {{"A", a}});
    appendBytes(body, groupBytes(size, "SUB\\", {{"B", b}}));
    appendBytes(body, groupBytes(subAt, "OT\\", {{"C", c}}));
    ASSERT_EQ(8 + body.size(), size);
    layout.finish(body, size);

    FakeHost host;
    EXPECT_EQ(runVolume(host, layout.volume.bytes, "OUT"), 3);
    EXPECT_EQ(created(host), (Paths{"OUT\\A", "OUT\\OT\\C", "OUT\\SUB\\B"}));
}

TEST(HostileVolume, OverlappingGroupsNeverExtractARecordTwiceInAPass) {
    Layout layout;
    std::uint32_t a = layout.member("a");
    // The group at 8 is named "XY\" and leads to 9, whose name reads "Y\" and whose
    // records are the first group's records.
    Bytes body = groupBytes(9, "XY\\", {{"A", a}});
    layout.finish(body, static_cast<std::uint16_t>(8 + body.size()));
    FakeHost host;
    EXPECT_EQ(runVolume(host, layout.volume.bytes, "OUT"), 1);
    EXPECT_EQ(created(host), (Paths{"OUT\\XY\\A"}));
    EXPECT_EQ(reportOf(host), "OUT\\XY\\A\n\r");
}

TEST(HostileVolume, AWalkThatWouldRunPastTheDirectoryEndsThePass) {
    struct Case {
        const char* name;
        Bytes tail;  // what follows a good first group
        Paths created;
    };
    Layout layout;
    std::uint32_t a = layout.member("a");
    std::uint32_t b = layout.member("b");
    const Bytes good = groupBytes(18, "", {{"A", a}});  // 8..17
    Bytes cutRecord = groupBytes(0, "S\\", {{"B", b}});
    cutRecord.resize(cutRecord.size() - 3);  // the memberOffset runs past the end
    Bytes cutName = {0, 0, 'S', 'U', 'B'};    // a name without its NUL
    Bytes noTerminator = groupBytes(0, "S\\", {{"B", b}});
    noTerminator.pop_back();
    const Case cases[] = {
        {"a record's memberOffset", cutRecord, {"OUT\\A"}},
        {"a group's name", cutName, {"OUT\\A"}},
        {"a group's terminator", noTerminator, {"OUT\\A", "OUT\\S\\B"}},
        {"a nextGroupOffset field", {0}, {"OUT\\A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout volume = layout;
        Bytes body = good;
        appendBytes(body, c.tail);
        volume.finish(body, static_cast<std::uint16_t>(8 + body.size()));
        FakeHost host;
        EXPECT_EQ(runVolume(host, volume.volume.bytes, "OUT"), static_cast<int>(c.created.size()));
        EXPECT_EQ(created(host), c.created);
    }

    // A nextGroupOffset past directorySize.
    Layout beyond = layout;
    beyond.finish(groupBytes(900, "", {{"A", a}}), 8 + 12);
    FakeHost host;
    EXPECT_EQ(runVolume(host, beyond.volume.bytes, "OUT"), 1);
}

TEST(HostileVolume, MembersPastTheEndOfTheFileAreReadFailures) {
    // Records point past the end, at the end, and at a header cut by the trailer.
    RawVolume volume;
    std::uint32_t directoryAt = volume.size();
    const std::size_t bodySize = groupBytes(0, "", {{"FAR", 0}, {"END", 0}, {"CUT", 0}}).size();
    std::uint32_t cut = directoryAt + 8 + static_cast<std::uint32_t>(bodySize);
    std::uint32_t end = cut + 3 + 4;
    Bytes body = groupBytes(static_cast<std::uint16_t>(8 + bodySize), "",
                            {{"FAR", 0xFFFFFFF0u}, {"END", end}, {"CUT", cut}});
    volume.append(directoryBytes(body));
    volume.append(Bytes{'J', 'V', 'Q'});
    volume.appendTrailer(directoryAt);
    ASSERT_EQ(volume.size(), end);

    FakeHost host;
    EXPECT_EQ(runVolume(host, volume.bytes, "OUT"), 0);
    EXPECT_EQ(created(host), (Paths{"OUT\\FAR", "OUT\\END", "OUT\\CUT"}));
    for (const char* file : {"OUT\\FAR", "OUT\\END", "OUT\\CUT"}) EXPECT_TRUE(host.files[file].empty());
    EXPECT_EQ(reportOf(host),
              "OUT\\FAR Read File Error!\n\rOUT\\END Read File Error!\n\rOUT\\CUT Read File Error!\n\r");
    EXPECT_EQ(host.openHandles(), 1);
}

TEST(HostileVolume, AShortReadOfAMemberFailsIt) {
    BuiltVolume volume = buildVolume(Bytes(16), {{"", {{"A", storedMember("abcdef")}, {"B", storedMember("b")}}}});
    FakeHost host;
    host.shortAt(Call::Read, 5);  // trailer, header, body, A's header, A's data
    EXPECT_EQ(runVolume(host, volume.bytes, ""), 1);
    EXPECT_EQ(reportOf(host), "A Read File Error!\n\rB\n\r");
    EXPECT_TRUE(host.files["A"].empty()) << "the failed read wrote nothing";
}

}  // namespace
}  // namespace sfx::testing
