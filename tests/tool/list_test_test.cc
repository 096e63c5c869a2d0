// sfx list and sfx test over valid, damaged and hostile volumes: what they print,
// the JSON document read back, and each exit status.
#include <nlohmann/json.hpp>

#include "pack/packed_member.h"
#include "unpack/member_format.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

// Two hundred lines that differ only in a number cycling from 0 to 16, so the text repeats itself
// and packs well. It comes to 5,680 bytes: 27 fixed characters a line, plus 120 numbers of one
// digit and 80 of two. The expected sizes, CRCs and ratio are computed from it, so its wording may
// change so long as it still packs.
const std::string LONG_TEXT = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 17) + " of a text that packs\n";
    return text;
}();

Bytes packedMember(const std::string& text) { return pack::encodePackedMember(textBytes(text)).value(); }

// Adds nothing to ToolTest; it gives these tests a suite name of their own to be filtered by.
class ListTestTool : public ToolTest {};

// Expected values are taken from the fixture's own bytes and from what buildVolume reports, not
// from a saved document. The three groups cover a stored member, a packed one and a group with no
// files, which must still be listed with an empty array.
TEST_F(ListTestTool, ListJsonReadsBackAsTheVolumeHoldsIt) {
    const Bytes packed = packedMember(LONG_TEXT);
    const BuiltVolume built = buildVolume(
        Bytes(300, 0xCC), {{"", {{"A.TXT", storedMember("alpha")}}}, {"SUB\\", {{"P.TXT", packed}}}, {"SUB\\E\\", {}}});
    const std::string vol = writeVolume("VOL.EXE", built.bytes);

    // The same volume is named twice so that one run shows how documents are separated.
    Outcome listed = sfx({"list", "--json", vol, vol});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::size_t firstEnd = listed.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // Everything up to and including the first newline must equal everything after it. That holds
    // only if each document takes exactly one line, ends in a newline, and nothing else is printed
    // between or after the two.
    EXPECT_EQ(listed.out.substr(0, firstEnd + 1), listed.out.substr(firstEnd + 1)) << "one document per volume";
    const nlohmann::json document = nlohmann::json::parse(listed.out.substr(0, firstEnd));

    EXPECT_EQ(document["volume"], vol);
    EXPECT_EQ(document["size"], built.bytes.size());
    // The directory follows the stub directly, so its offset is the length of the stub of 300
    // bytes given above.
    EXPECT_EQ(document["directory"]["offset"], 300);
    EXPECT_EQ(document["directory"]["size"], built.directorySize);
    EXPECT_EQ(document["directory"]["crcRight"], true);
    EXPECT_EQ(document["directory"]["walk"], "complete");
    ASSERT_EQ(document["groups"].size(), 3u);
    EXPECT_EQ(document["groups"][2]["name"], "SUB\\E\\");
    EXPECT_TRUE(document["groups"][2]["files"].empty());

    const nlohmann::json& stored = document["groups"][0]["files"][0];
    EXPECT_EQ(stored["path"], "A.TXT");
    EXPECT_EQ(stored["method"], "stored");
    EXPECT_EQ(stored["unpackedSize"], 5);
    EXPECT_EQ(stored["memberOffset"], built.memberOffsets.at("A.TXT"));
    // A stored member carries no CRC in this format, so the key must be present in use as null
    // rather than as a computed or zero value.
    EXPECT_TRUE(stored["packedCrc"].is_null());

    const nlohmann::json& member = document["groups"][1]["files"][0];
    EXPECT_EQ(member["name"], "P.TXT");
    EXPECT_EQ(member["path"], "SUB\\P.TXT");
    EXPECT_EQ(member["method"], "packed");
    EXPECT_EQ(member["unpackedSize"], LONG_TEXT.size());
    // A packed member starts with a header of 18 bytes. The packed size and the packed CRC both
    // cover only what comes after it, while unpackedCrc covers the original text.
    EXPECT_EQ(member["packedSize"], packed.size() - 18);
    EXPECT_EQ(member["unpackedCrc"], crc16(textBytes(LONG_TEXT)));
    EXPECT_EQ(member["packedCrc"], crc16(Bytes(packed.begin() + 18, packed.end())));
    EXPECT_EQ(member["memberOffset"], built.memberOffsets.at("SUB\\P.TXT"));
    EXPECT_EQ(document["totals"]["files"], 2);
    // The stored "alpha" gives 5 bytes and the packed text 5,680, so the total is 5,685; the empty
    // group adds nothing.
    EXPECT_EQ(document["totals"]["unpackedSize"], 5 + LONG_TEXT.size());

    // The table names every file by its full stored path, and the totals.
    Outcome table = sfx({"list", vol});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("SUB\\P.TXT"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("2 files in 3 groups"), std::string::npos) << table.out;
    // The ratio is packed over unpacked, a stored member's 100%.
    char packedRatio[16];
    // Formatted to one decimal as the table does it, so that the comparison is of text and not of
    // rounded numbers.
    std::snprintf(packedRatio, sizeof packedRatio, "%.1f%%", 100.0 * double(packed.size() - 18) / double(LONG_TEXT.size()));
    const std::size_t packedLine = table.out.find("SUB\\P.TXT");
    ASSERT_NE(packedLine, std::string::npos);
    // Steps back from the path to the start of its row, so that the ratio is looked for in that
    // row alone and ahead of the path. Were there no newline before it, rfind would give npos, and
    // adding 1 wraps to 0, the start of the output.
    const std::size_t lineStart = table.out.rfind('\n', packedLine) + 1;
    EXPECT_NE(table.out.substr(lineStart, packedLine - lineStart).find(packedRatio), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("100.0%"), std::string::npos) << table.out;
}

TEST_F(ListTestTool, ListPrintsNamesFromTheVolumeEscaped) {
    // ESC [2J clears a terminal's screen, and 0xE9 alone is not valid UTF-8: printed raw, the
    // first would act on the user's terminal and the second would spoil the output.
    const std::string name("A\x1B[2J\xE9");
    RawVolume raw;
    const std::uint32_t member = raw.append(storedMember("x"));
    // The group is encoded twice: first with 0 as its link, only to measure it, then with the real
    // link. The directory's head takes 8 bytes, so 8 + groupSize is the offset just past this
    // group, where the chain ends. The other hand-made volumes below do the same.
    const std::uint16_t groupSize = static_cast<std::uint16_t>(groupBytes(0, "", {{name, member}}).size());
    raw.appendTrailer(raw.append(directoryBytes(groupBytes(8 + groupSize, "", {{name, member}}))));
    const std::string vol = writeVolume("ODD.EXE", raw.bytes);

    Outcome table = sfx({"list", vol});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("A\\x1B[2J\\xE9"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x1B'), std::string::npos);
    // In JSON each byte is the code point of its value.
    Outcome json = sfx({"list", "--json", vol});
    // The byte 0xE9 becomes the code point U+00E9, which the parser hands back as the two UTF-8
    // bytes C3 A9.
    EXPECT_EQ(nlohmann::json::parse(json.out)["groups"][0]["files"][0]["name"], "A\x1B[2J\xC3\xA9");
}

// One volume and what sfx test must make of it. `said` is searched for in standard output and
// standard error together, so a case need not say which of them carries the message.
struct CheckCase {
    const char* name;
    Bytes volume;
    int exitCode;
    const char* said;  // in the output
};

TEST_F(ListTestTool, TestChecksMembersDirectoryAndStructureWithTheirExitStatus) {
    const Bytes packed = packedMember(LONG_TEXT);
    auto volumeOf = [](const std::vector<FixtureFile>& files) { return buildVolume(Bytes(64), {{"", files}}).bytes; };
    const Bytes good = volumeOf({{"A.TXT", storedMember("alpha")}, {"P.TXT", packed}});

    Bytes damaged = packed;
    // One flipped bit in the middle leaves the length unchanged, so the fault shows in the CRC and
    // not in the layout.
    damaged[damaged.size() / 2] ^= 0x20;
    Bytes wrongCrc = good;
    // Byte 7 belongs to the directory's head of 8 bytes, ahead of the first group, so groups and
    // members stay whole and the checksum alone is wrong.
    wrongCrc[64 + 7] ^= 0x01;  // the directory lies right behind the 64-byte stub
    Bytes truncated = good;
    truncated.resize(truncated.size() - 10);

    // The group at 8 leads to itself.
    RawVolume loop;
    const std::uint32_t loopMember = loop.append(storedMember("a"));
    loop.appendTrailer(loop.append(directoryBytes(groupBytes(8, "", {{"A", loopMember}}))));

    // Records that share one member, and a member that lies inside another's data.
    RawVolume layered;
    const Bytes inner = storedMember("inner");
    const std::uint32_t outer = layered.append(storedMember(inner));
    // Works on a copy of `layered`, so each call starts from the same single member. With `outer`
    // both records share it; with `outer + 8`, past the stored member's header of 8 bytes, the
    // second record points at the whole member held as the first one's data.
    auto layeredVolume = [&](std::uint32_t second) {
        RawVolume volume = layered;
        const std::vector<RawRecord> records{{"OUTER", outer}, {"SECOND", second}};
        const std::uint16_t groupSize = static_cast<std::uint16_t>(groupBytes(0, "", records).size());
        volume.appendTrailer(volume.append(directoryBytes(groupBytes(8 + groupSize, "", records))));
        return volume.bytes;
    };

    // A member whose header begins on the last byte of the member before it.
    RawVolume touching;
    const Bytes next = storedMember("next");
    // The data is "first" plus the first byte of `next`, and the rest of `next` is appended right
    // behind it. The second member therefore starts at first + 8 + 5, the header and five letters
    // further on, and the two have exactly one byte in common.
    const std::uint32_t first = touching.append(storedMember(Bytes{'f', 'i', 'r', 's', 't', next[0]}));
    touching.append(Bytes(next.begin() + 1, next.end()));
    const std::vector<RawRecord> touchingRecords{{"FIRST", first}, {"NEXT", first + 8 + 5}};
    const std::uint16_t touchingSize = static_cast<std::uint16_t>(groupBytes(0, "", touchingRecords).size());
    touching.appendTrailer(touching.append(directoryBytes(groupBytes(8 + touchingSize, "", touchingRecords))));

    Bytes hostileName = volumeOf({{"..\\EVIL", storedMember("x")}});

    // A packed member whose header says it runs on over the next, good member: the one
    // that fails its own checks is at fault, not the next, which extract writes right.
    RawVolume overrun;
    Bytes runsOver = packed;
    const Bytes bee = storedMember("bee");
    // Adds the 11 bytes of the stored "bee" (8 of header, 3 of data) to the size in the header, so
    // that the member claims to end where its neighbour does. Its CRC is then taken over bytes
    // that are not its own and fails. `bee` must be appended directly after it for this to hold.
    common::writeBe32(runsOver, unpack::HEADER_PACKED_SIZE,
                      common::readBe32(runsOver, unpack::HEADER_PACKED_SIZE) + std::uint32_t(bee.size()));
    const std::uint32_t overAt = overrun.append(runsOver);
    const std::vector<RawRecord> overRecords{{"A.TXT", overAt}, {"B.TXT", overrun.append(bee)}};
    const std::uint16_t overSize = static_cast<std::uint16_t>(groupBytes(0, "", overRecords).size());
    overrun.appendTrailer(overrun.append(directoryBytes(groupBytes(8 + overSize, "", overRecords))));

    // Several expected texts include the padding of the report's name column, so a change of its
    // width must be made here too. The B.TXT case ends in a newline to prove that no overlap
    // warning follows the OK; the overlap is told at A.TXT only.
    const CheckCase cases[] = {
        {"a good volume", good, 0, "No errors detected"},
        {"a damaged member", volumeOf({{"A.TXT", storedMember("alpha")}, {"P.TXT", damaged}}), 1,
         "P.TXT                          FAILED: the packed bytes fail their CRC"},
        {"a wrong directoryCrc", wrongCrc, 1, "directoryCrc is"},
        {"a truncated volume", truncated, 1, "CHECK.EXE: "},
        {"a looping chain", loop.bytes, 1, "loops"},
        {"records sharing one member", layeredVolume(outer), 0, "shares its member with OUTER"},
        // Both whole, as the stub and extract write them: a warning, not an error.
        {"a member inside another", layeredVolume(outer + 8), 0,
         "SECOND                         OK (stored: the format gives it no CRC to check; warning: its member overlaps "
         "the member of OUTER"},
        {"a member overlapping another by one byte", touching.bytes, 0, "warning: its member overlaps the member of FIRST"},
        {"a member that runs over the next", overrun.bytes, 1,
         "B.TXT                          OK (stored: the format gives it no CRC to check)\n"},
        {"a member that runs over the next, at fault", overrun.bytes, 1,
         "A.TXT                          FAILED: the packed bytes fail their CRC; its member overlaps the member of "
         "B.TXT"},
        {"a name the stub refuses", hostileName, 1, "the stub refuses this name"},
        {"a name DOS refuses", volumeOf({{"A?.TXT", storedMember("x")}}), 1, "a character DOS refuses"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string vol = writeVolume("CHECK.EXE", c.volume);
        Outcome tested = sfx({"test", vol});
        EXPECT_EQ(tested.exitCode, c.exitCode) << tested.out << tested.err;
        EXPECT_NE((tested.out + tested.err).find(c.said), std::string::npos) << tested.out << tested.err;
        // One thread or several, the same report.
        Outcome single = sfx({"test", "-j", "1", vol});
        // Results must come out in the same order whatever the number of threads, so the text is
        // compared whole.
        EXPECT_EQ(single.out, tested.out);
        EXPECT_EQ(single.exitCode, tested.exitCode);
    }
}

// Exit status 1 stands for a volume that cannot be read as one, 2 for a command line that is
// wrong; each command must keep them apart.
TEST_F(ListTestTool, EveryReadingCommandRefusesWhatIsNoVolumeAndABadCommandLine) {
    const std::string notVolume = writeVolume("TEXT.TXT", textBytes("just some text, no trailer to speak of"));
    for (const char* command : {"list", "test", "extract"}) {
        SCOPED_TRACE(command);
        Outcome refused = sfx({command, notVolume});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("TEXT.TXT: not a volume: "), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("a read of the trailer failed"), std::string::npos) << refused.err;
        // A volume cut short is told as that, with what it lacks.
        Bytes cut = buildVolume(Bytes(64), {{"", {{"A.TXT", storedMember(std::string(300, 'a'))}}}}).bytes;
        // The count in the message expected below is the count cut here, so the two change
        // together.
        cut.resize(cut.size() - 100);
        const std::string truncated = writeVolume("CUT.EXE", cut);
        Outcome short_ = sfx({command, truncated});
        EXPECT_EQ(short_.exitCode, 1);
        EXPECT_NE(short_.err.find("CUT.EXE: truncated: at least 100 bytes missing"), std::string::npos) << short_.err;
        // An option that no command has is named as one.
        Outcome bogus = sfx({command, "--bogus", notVolume});
        EXPECT_NE(bogus.err.find("unknown option '--bogus'"), std::string::npos) << bogus.err;
        Outcome missing = sfx({command, (root_ / "MISSING.EXE").string()});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_NE(missing.err.find("MISSING.EXE"), std::string::npos) << missing.err;
        EXPECT_EQ(sfx({command}).exitCode, 2);
        EXPECT_EQ(sfx({command, "--no-such-option", notVolume}).exitCode, 2);
        // -j 0 means what it means to sfx build: nothing.
        if (std::string(command) != "list") {
            // sfx list is left out of this check. The message names the long form, --jobs, though
            // the short one was given.
            Outcome noThreads = sfx({command, "-j", "0", notVolume});
            EXPECT_EQ(noThreads.exitCode, 2);
            EXPECT_NE(noThreads.err.find("option '--jobs' needs a count from 1 to 9999, not '0'"), std::string::npos)
                << noThreads.err;
        }
        Outcome help = sfx({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("Usage: sfx "), std::string::npos) << help.out;
    }
    Outcome version = sfx({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(version.out.rfind("sfx ", 0), 0u);
    Outcome help = sfx({"--help"});
    for (const char* command : {"build", "list", "test", "extract", "run"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST_F(ListTestTool, EveryCommandsHelpAndUsageErrorsReadAlike) {
    for (const std::string command : {"build", "list", "test", "extract", "run"}) {
        SCOPED_TRACE(command);
        // sfx run hands what follows its volume to the stub, options too.
        if (command != "run") {
            // X.EXE is never written: the option has to be refused before the volume is looked
            // for, or the exact text below would differ.
            Outcome bogus = sfx({command, "--bogus", "X.EXE"});
            EXPECT_EQ(bogus.exitCode, 2);
            EXPECT_EQ(bogus.err, "sfx " + command + ": error: unknown option '--bogus'\nRun 'sfx " + command +
                                     " --help' for its options.\n");
        }
        Outcome help = sfx({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // The elements of a braced list in a range-for must all have one type, hence the explicit
        // std::string around the plain literals.
        for (const std::string& text : {"\nUsage: sfx " + command + " [OPTIONS]", std::string("\nOptions:\n"),
                                        std::string("\n  -h,--help                   Print this help message")})
            EXPECT_NE(help.out.find(text), std::string::npos) << text << " in " << help.out;
    }
}

}  // namespace
}  // namespace sfx::testing
