// What a hostile volume may cost sfx: a group nested past the host's path limit, and
// bombs (many records sharing one small member) that unpack to far more than the
// volume holds or the destination has free. Each is refused before it costs, with one
// line; and a disk that fills part way stops the run with one line.
#include <sys/resource.h>

#include "pack/packed_member.h"
#include "tool/tool_test.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

// One group `groupName` of `count` records that all point at `member`.
Bytes sharedMemberVolume(const Bytes& member, int count, const std::string& groupName = "") {
    RawVolume volume;
    const std::uint32_t at = volume.append(member);
    std::vector<RawRecord> records;
    for (int i = 0; i < count; ++i) records.push_back({"F" + std::to_string(i) + ".DAT", at});
    const std::size_t size = 8 + groupBytes(0, groupName, records).size();
    const std::uint32_t directoryAt = volume.append(directoryBytes(groupBytes(std::uint16_t(size), groupName, records)));
    volume.appendTrailer(directoryAt);
    return volume.bytes;
}

std::size_t linesHolding(const std::string& text, const std::string& words) {
    std::size_t lines = 0;
    for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++lines;
    return lines;
}

class HostileCost : public ToolTest {
protected:
    // sfx extract into a file system of 1 MiB of its own, in a mount namespace of its
    // own; standard output ends with the number of entries the destination holds.
    // Skipped where the host lets no test mount one.
    Outcome extractIntoSmallDisk(const std::string& volume, const std::string& options) {
        const fs::path mountPoint = directory("small");
        // Where no mount namespace can be made (inside some chroots), nothing is mounted.
        const std::string script = "unshare -m true 2>/dev/null || exit 77; "
                                   "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs " + mountPoint.string() +
                                   " || exit 77; " + SFX_TOOL_PATH + " extract " + volume + " -C " +
                                   mountPoint.string() + " " + options + "; code=$?; echo entries $(ls -A " +
                                   mountPoint.string() + " | wc -l); exit $code' 2>&1";
        Outcome outcome = runProcess({"/bin/sh", "-c", script}, root_, root_ / ".out");
        return outcome;
    }
};

TEST_F(HostileCost, APathPastTheHostsLimitIsRefusedAndNoDirectoryIsMadeForIt) {
    // 32,000 levels in 64 KB: the conflict check must not hold every prefix, and no
    // directory of the chain may be made.
    std::string deep;
    for (int i = 0; i < 32000; ++i) deep += "A\\";
    const Bytes member = storedMember("deep");
    writeVolume("DEEP.EXE", sharedMemberVolume(member, 1, deep));
    // A budget of address space far below what the prefixes of such a path take.
    Outcome extracted =
        runUnderAddressLimit(400000, {SFX_TOOL_PATH, "extract", "DEEP.EXE", "-C", "out"}, root_, root_ / ".out");
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(extracted.err.find("its path passes the host's limit of 4096 bytes"), std::string::npos)
        << extracted.err.substr(0, 300);
    EXPECT_TRUE(!fs::exists(root_ / "out" / "A")) << "a directory was made for a path that cannot be";
}

TEST_F(HostileCost, ABombIsWeighedBeforeAnyByteIsWritten) {
    // 2,000 records share one member of 64 KiB of zeros: 128 MiB from a few KB.
    const Bytes member = pack::encodePackedMember(Bytes(65536, 0)).value();
    writeVolume("BOMB.EXE", sharedMemberVolume(member, 2000));
    Outcome capped = sfx({"extract", "BOMB.EXE", "-C", "out", "--max-size", "100M"});
    EXPECT_EQ(capped.exitCode, 1);
    EXPECT_EQ(capped.err,
              "sfx extract: error: the files selected unpack to 131,072,000 bytes, more than --max-size 104,857,600; "
              "nothing was written: select fewer files, or raise --max-size\n");
    EXPECT_FALSE(fs::exists(root_ / "out")) << "not even the destination is made";
    Outcome fits = sfx({"extract", "BOMB.EXE", "-C", "fits", "--max-size", "1.5G", "F1?.DAT"});
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(treeFiles(root_ / "fits", false).size(), 10u);
    Outcome bad = sfx({"extract", "BOMB.EXE", "--max-size", "lots"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--max-size lots: give bytes"), std::string::npos) << bad.err;

    // sfx list and sfx test show the total and warn of the expansion.
    for (const char* command : {"list", "test"}) {
        Outcome shown = sfx({command, "BOMB.EXE"});
        EXPECT_NE((shown.out + shown.err).find("131,072,000"), std::string::npos) << command << shown.out;
        EXPECT_EQ(linesHolding(shown.err, "times the volume's"), 1u) << command << shown.err;
    }

    // Past the destination's free space: one line, and nothing written.
    Outcome full = extractIntoSmallDisk("BOMB.EXE", "");
    if (full.exitCode == 77) GTEST_SKIP() << "this host lets no test mount a small file system";
    EXPECT_EQ(full.exitCode, 1) << full.out;
    EXPECT_EQ(linesHolding(full.out, "sfx extract: error"), 1u) << full.out;
    EXPECT_NE(full.out.find("unpack to 131,072,000 bytes, and "), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("entries 0\n"), std::string::npos) << full.out;
}

TEST_F(HostileCost, ADiskThatFillsStopsTheRunWithOneLine) {
    // 200 files of 4,097 bytes: 819,400 bytes fit the free space as counted, but each
    // takes two pages of a 1 MiB file system, so the disk fills at about the 128th.
    // With several threads, the files in flight when it fills fail too: still one
    // line for the first, and the others counted as not written.
    writeVolume("MANY.EXE", sharedMemberVolume(storedMember(std::string(4097, 'x')), 200));
    for (const char* jobs : {"-j 1", "-j 8"}) {
        Outcome full = extractIntoSmallDisk("MANY.EXE", jobs);
        if (full.exitCode == 77) GTEST_SKIP() << "this host lets no test mount a small file system";
        EXPECT_EQ(full.exitCode, 1) << jobs << full.out;
        EXPECT_EQ(linesHolding(full.out, "No space left on device"), 1u) << jobs << full.out;
        EXPECT_EQ(linesHolding(full.out, "sfx extract: error: no space left in "), 1u) << jobs << full.out;
        EXPECT_NE(full.out.find(" files not written\n"), std::string::npos) << jobs << full.out;
        EXPECT_NE(full.out.find("; 1 failed; "), std::string::npos) << jobs << full.out;
    }
}

}  // namespace
}  // namespace sfx::testing
