// Whole runs through the fake host: start-up, passes, exit codes, console.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/run_helpers.h"

namespace sfx::testing {
namespace {

using Paths = std::vector<std::string>;

// The top-level group and the nested groups SUB\ and SUB\DEEP\.
BuiltVolume sampleVolume() {
    // Files are created in this order, group by group. B.DOC is the one name without .TXT, so a
    // pattern can split the top group, and D.TXT lies one level below C.TXT to tell a nested group
    // from its parent.
    return buildVolume(Bytes(100, 0x4D), {
                                             {"", {{"A.TXT", storedMember("alpha")}, {"B.DOC", storedMember("bravo")}}},
                                             {"SUB\\", {{"C.TXT", storedMember("charlie")}}},
                                             {"SUB\\DEEP\\", {{"D.TXT", storedMember("delta")}}},
                                         });
}

TEST(Run, TypicalRunWritesTheSelectedFilesUnderTheDestination) {
    FakeHost host;
    // The first token is the destination, the second a file spec. The spec matches whatever its
    // case, and without a group it reaches the top group alone, so C.TXT and D.TXT stay out.
    int code = runVolume(host, sampleVolume().bytes, "c:\\out *.txt");
    EXPECT_EQ(code, 1);
    // The code is both returned by runStub and left with the host, and the run has to terminate
    // exactly once.
    EXPECT_EQ(host.exitCode, 1);
    EXPECT_EQ(host.terminateCalls, 1);
    EXPECT_EQ(host.made(), (Paths{"C:", "C:\\OUT"}));
    EXPECT_EQ(created(host), (Paths{"C:\\OUT\\A.TXT"}));
    EXPECT_EQ(host.files["C:\\OUT\\A.TXT"], textBytes("alpha"));
    EXPECT_EQ(reportOf(host), "C:\\OUT\\A.TXT\n\r");
    EXPECT_EQ(host.log.front(), "open " + VOLUME_PATH);
}

TEST(Run, EmptyCommandLineWritesEveryFileBelowTheCurrentDirectory) {
    FakeHost host;
    EXPECT_EQ(runVolume(host, sampleVolume().bytes, ""), 4);
    EXPECT_EQ(created(host), (Paths{"A.TXT", "B.DOC", "SUB\\C.TXT", "SUB\\DEEP\\D.TXT"}));
    EXPECT_EQ(host.made(), (Paths{"SUB", "SUB", "SUB\\DEEP"}));
    EXPECT_EQ(host.files["SUB\\DEEP\\D.TXT"], textBytes("delta"));
    EXPECT_EQ(reportOf(host), "A.TXT\n\rB.DOC\n\rSUB\\C.TXT\n\rSUB\\DEEP\\D.TXT\n\r");
}

struct PassCase {
    const char* commandLine;
    Paths created;
    int exitCode;
};

TEST(Run, OnePassPerFileSpec) {
    const Paths all = {"OUT\\A.TXT", "OUT\\B.DOC", "OUT\\SUB\\C.TXT", "OUT\\SUB\\DEEP\\D.TXT"};
    const Paths cwd = {"A.TXT", "B.DOC", "SUB\\C.TXT", "SUB\\DEEP\\D.TXT"};
    auto plus = [](Paths paths, const Paths& more) {
        paths.insert(paths.end(), more.begin(), more.end());
        return paths;
    };
    const PassCase cases[] = {
        {"OUT", all, 4},
        {"OUT *.TXT SUB\\*.TXT", {"OUT\\A.TXT", "OUT\\SUB\\C.TXT"}, 2},
        {"OUT A.TXT *.TXT", {"OUT\\A.TXT", "OUT\\A.TXT"}, 2},
        {"OUT -n *.TXT", plus(all, {"OUT\\A.TXT"}), 5},
        {"-s *.DOC", plus(cwd, {"B.DOC"}), 5},
        {"OUT -r SUB\\*.*", plus(all, {"OUT\\SUB\\C.TXT", "OUT\\SUB\\DEEP\\D.TXT"}), 6},
        // Only the destination's own token is passed over, not a later one like it.
        {"A.TXT -x A.TXT", {"A.TXT\\A.TXT", "A.TXT\\B.DOC", "A.TXT\\SUB\\C.TXT", "A.TXT\\SUB\\DEEP\\D.TXT",
                            "A.TXT\\A.TXT"}, 5},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        FakeHost host;
        EXPECT_EQ(runVolume(host, sampleVolume().bytes, c.commandLine), c.exitCode);
        EXPECT_EQ(created(host), c.created);
        EXPECT_EQ(host.terminateCalls, 1);
    }
}

TEST(Run, ExitCodeIsTheSuccessCountModulo256) {
    // 300 - 256 = 44, and 256 files give 0, the same code as a run that wrote nothing. The number
    // of created files is therefore checked as well.
    for (auto [files, exitCode] : {std::pair{256, 0}, std::pair{300, 44}}) {
        FixtureGroup top{"", {}};
        for (int i = 0; i < files; ++i) {
            char name[13];
            std::snprintf(name, sizeof name, "F%03d", i);
            top.files.push_back({name, storedMember("x")});
        }
        FakeHost host;
        EXPECT_EQ(runVolume(host, buildVolume(Bytes(16), {top}).bytes, "-s"), exitCode);
        EXPECT_EQ(created(host).size(), static_cast<std::size_t>(files));
    }
}

// The contents of each member are its own name, and all five lie in the top group, so the nth
// create of a plain run belongs to the nth letter.
BuiltVolume fiveFiles() {
    FixtureGroup top{"", {}};
    for (const char* name : {"A", "B", "C", "D", "E"}) top.files.push_back({name, storedMember(name)});
    return buildVolume(Bytes(16), {top});
}

TEST(Run, StopOnErrorEndsTheRunAtTheFirstFailedFile) {
    FakeHost stopping;
    // Calls are counted from 1, so A and B are written and the create for C fails.
    stopping.failAt(Call::Create, 3);
    EXPECT_EQ(runVolume(stopping, fiveFiles().bytes, "-e"), 2);
    // created() reads the log, which holds the attempt for C too; a listed path does not mean that
    // the file exists.
    EXPECT_EQ(created(stopping), (Paths{"A", "B", "C"}));
    EXPECT_EQ(reportOf(stopping), "A\n\rB\n\rC Open File Error!\n\r");
    EXPECT_EQ(stopping.terminateCalls, 1);

    // Nor does a later spec get its pass.
    FakeHost twoSpecs;
    twoSpecs.failAt(Call::Create, 3);
    EXPECT_EQ(runVolume(twoSpecs, fiveFiles().bytes, "OUT * A -e"), 2);
    EXPECT_EQ(created(twoSpecs), (Paths{"OUT\\A", "OUT\\B", "OUT\\C"}));
    EXPECT_EQ(twoSpecs.terminateCalls, 1);

    // Without -e the failure costs just C: the fourth and fifth creates succeed, which makes 4
    // files.
    FakeHost going;
    going.failAt(Call::Create, 3);
    EXPECT_EQ(runVolume(going, fiveFiles().bytes, ""), 4);
    EXPECT_EQ(created(going), (Paths{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(going.files.count("C"), 0u);
}

TEST(Run, StopOnErrorAlsoAfterAFailedUnpackWhoseFileIsClosed) {
    // B is bytes that do not form a packed member. Its output file is created before that shows,
    // so B appears among the created paths, and its handle has to be closed on the failing way out
    // too.
    BuiltVolume volume = buildVolume(Bytes(16), {{"", {{"A", storedMember("a")},
                                                       {"B", textBytes("not a member")},
                                                       {"C", storedMember("c")}}}});
    FakeHost host;
    EXPECT_EQ(runVolume(host, volume.bytes, "-e"), 1);
    EXPECT_EQ(created(host), (Paths{"A", "B"}));
    EXPECT_EQ(reportOf(host), "A\n\rB CRC File Error!\n\r");
    EXPECT_EQ(host.openHandles(), 1) << "only the volume stays open";

    // C is a good member, so taking up the second spec after the failure would create OUT\C and
    // raise the exit code to 2.
    FakeHost twoSpecs;
    EXPECT_EQ(runVolume(twoSpecs, volume.bytes, "OUT * C -e"), 1);
    EXPECT_EQ(created(twoSpecs), (Paths{"OUT\\A", "OUT\\B"}));
    EXPECT_EQ(reportOf(twoSpecs), "OUT\\A\n\rOUT\\B CRC File Error!\n\r");
}

TEST(Run, AGroupWithoutSelectedFilesGetsNoDirectory) {
    FakeHost host;
    // Directories wait for the first selected file of a group. NONE.* matches nothing, so even the
    // destination OUT is not made.
    EXPECT_EQ(runVolume(host, sampleVolume().bytes, "OUT SUB\\NONE.*"), 0);
    EXPECT_TRUE(host.made().empty());
    EXPECT_EQ(reportOf(host), "");
}

TEST(Run, ADirectoryIsMadeOncePerGroupAndPass) {
    BuiltVolume volume = buildVolume(Bytes(16), {{"SUB\\", {{"A", storedMember("a")}, {"B", storedMember("b")}}}});
    FakeHost host;
    // The first spec writes A and B, the second writes B again: 2 + 1 = 3. Within the first pass
    // the second file does not repeat the chain, but the next pass tries it afresh.
    EXPECT_EQ(runVolume(host, volume.bytes, "OUT SUB\\*.* SUB\\B"), 3);
    EXPECT_EQ(host.made(), (Paths{"OUT", "OUT\\SUB", "OUT", "OUT\\SUB"}));
}

struct StartCase {
    const char* name;
    Bytes volume;
};

TEST(Run, StartUpFailuresAndEmptyDirectoriesEndWithTheBannerAlone) {
    RawVolume badMagic;
    Bytes directory = directoryBytes(groupBytes(12, "", {}));
    // Spoils one byte of the magic while the trailer still points at the directory, so the magic
    // alone has to end the run.
    directory[3] = 'B';
    badMagic.appendTrailer(badMagic.append(directory));

    // Builds a volume of nothing but a directory and its trailer. append returns the offset at
    // which the bytes were put, and the trailer passes that offset on.
    auto withDirectory = [](const Bytes& directory) {
        RawVolume volume;
        volume.appendTrailer(volume.append(directory));
        return volume.bytes;
    };
    RawVolume pastEnd;
    // The file holds just this trailer, so offset 5000 lies far beyond its end.
    pastEnd.appendTrailer(5000);
    // The directory claims 400 bytes, more than the file has behind its start.
    Bytes shortBody = withDirectory(directoryBytes(groupBytes(12, "", {}), 400));

    // The row of size 5 does list a file A, so a run that took in the group regardless of the size
    // would create it.
    const StartCase cases[] = {
        {"bad magic", badMagic.bytes},
        {"directorySize 8", withDirectory(directoryBytes({}))},
        {"directorySize 12", withDirectory(directoryBytes(groupBytes(12, "", {})))},
        {"directorySize 5", withDirectory(directoryBytes(groupBytes(12, "", {{"A", 0}}), 5))},
        {"directorySize 0", withDirectory(directoryBytes({}, 0))},
        {"body past the end of the file", shortBody},
        {"trailer past the end of the file", pastEnd.bytes},
        {"a file shorter than a trailer", Bytes{0, 0}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        EXPECT_EQ(runVolume(host, c.volume, "OUT"), 0);
        EXPECT_EQ(reportOf(host), "");
        EXPECT_TRUE(host.made().empty());
        EXPECT_TRUE(created(host).empty());
        EXPECT_EQ(host.terminateCalls, 1);
    }

    // Calls runStub directly, because runVolume would first put a volume at VOLUME_PATH. Here the
    // stub finds no file to open and still has to print the banner and terminate once.
    FakeHost missing;
    missing.setCommandLine("OUT");
    EXPECT_EQ(driver::runStub(missing, FALLBACK_NAME), 0);
    EXPECT_EQ(missing.console, console::MSG_BANNER);
    EXPECT_EQ(missing.terminateCalls, 1);
}

TEST(Run, AFailedDirectoryReadEndsTheRun) {
    // The first three reads of a run all come before any file is created, so a failure in each of
    // them must leave nothing written and the code 0.
    for (int nth : {1, 2, 3}) {
        FakeHost host;
        host.failAt(Call::Read, nth);
        EXPECT_EQ(runVolume(host, sampleVolume().bytes, ""), 0) << "read " << nth;
        EXPECT_TRUE(created(host).empty());
    }
}

// One way the stub may find its environment, and the path it must then open: the one behind the
// strings or the fallback name.
struct SelfCase {
    const char* name;
    std::uint8_t version;
    Bytes environment;
    std::string opened;
};

// Lets a throwaway FakeHost lay out the block. The bytes are copied because the span does not own
// them and the host ends with this function.
Bytes environmentOf(const std::vector<std::string>& strings, std::uint16_t word, const std::string& path) {
    FakeHost host;
    host.setEnvironment(strings, word, path);
    std::span<const std::uint8_t> block = host.environmentBlock();
    return Bytes(block.begin(), block.end());
}

TEST(Run, LocateSelfFromTheEnvironmentOrTheFallbackName) {
    const std::string path = "C:\\SETS\\VOL1.EXE";
    Bytes unended = textBytes("PATH=C:\\DOS");
    // An empty path leaves just its NUL at the end of the block. Taking that off and adding the
    // path's characters gives a block that stops on the last letter, with no terminator.
    Bytes pathUnended = environmentOf({"A=B"}, 1, "");
    pathUnended.pop_back();
    pathUnended.insert(pathUnended.end(), path.begin(), path.end());
    // The double NUL ends the strings, but one byte of the two-byte count word follows, so its
    // second byte would lie outside the block.
    Bytes wordCut = {'A', '=', 'B', 0, 0, 1};

    // The path counts from DOS 3 on, with a count word of 1, and when strings, word and path all
    // end inside the block. In the other rows the fallback name is used.
    const SelfCase cases[] = {
        {"DOS 3 and a count word 1", 3, environmentOf({"PATH=C:\\DOS", "X=Y"}, 1, path), path},
        {"no strings at all", 5, environmentOf({}, 1, path), path},
        {"DOS 2", 2, environmentOf({"PATH=C:\\DOS"}, 1, path), FALLBACK_NAME},
        {"a count word 2", 5, environmentOf({"PATH=C:\\DOS"}, 2, path), FALLBACK_NAME},
        {"strings that do not end in the block", 5, unended, FALLBACK_NAME},
        {"a path that does not end in the block", 5, pathUnended, FALLBACK_NAME},
        {"a count word cut by the block's end", 5, wordCut, FALLBACK_NAME},
        {"an empty block", 5, {}, FALLBACK_NAME},
    };
    for (const SelfCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.majorVersion = c.version;
        host.setEnvironmentBlock(c.environment);
        // The volume exists under the expected name alone, so a wrong choice finds no file and the
        // exit code is 0 instead of 1.
        host.files[c.opened] = sampleVolume().bytes;
        host.setCommandLine("OUT A.TXT");
        EXPECT_EQ(driver::runStub(host, FALLBACK_NAME), 1);
        EXPECT_EQ(host.log.front(), "open " + c.opened);
    }

    // Started through the search path from another directory, the fallback name is
    // not found: the banner alone, exit code 0.
    FakeHost elsewhere;
    // runVolume stores the volume at VOLUME_PATH, but under version 2 the stub asks for
    // FALLBACK_NAME, which this host does not hold.
    elsewhere.majorVersion = 2;
    EXPECT_EQ(runVolume(elsewhere, sampleVolume().bytes, "OUT"), 0);
    EXPECT_EQ(elsewhere.console, console::MSG_BANNER);
}

TEST(Run, TheTrailerAloneFindsTheDirectoryAndItsCrcIsNotLookedAt) {
    RawVolume volume;
    // The members lie in the reverse of the directory's order with no stub before them, so their
    // offsets are what has to lead to the right bytes.
    std::uint32_t second = volume.append(storedMember("second"));
    std::uint32_t first = volume.append(storedMember("first"));
    Bytes directory = directoryBytes(groupBytes(8 + 17, "", {{"ONE", first}, {"TWO", second}}));
    directory[6] ^= 0xFF;  // a wrong directoryCrc
    volume.appendTrailer(volume.append(directory));

    FakeHost host;
    EXPECT_EQ(runVolume(host, volume.bytes, ""), 2);
    EXPECT_EQ(host.files["ONE"], textBytes("first"));
    EXPECT_EQ(host.files["TWO"], textBytes("second"));
}

TEST(Run, AnExistingFileIsTruncatedAlsoWhenItsMemberFails) {
    BuiltVolume volume = buildVolume(Bytes(16), {{"", {{"A", storedMember("new")}, {"B", textBytes("XXXXXXXX")}}}});
    FakeHost host;
    host.files["A"] = textBytes("old contents");
    host.files["B"] = textBytes("old contents");
    EXPECT_EQ(runVolume(host, volume.bytes, ""), 1);
    EXPECT_EQ(host.files["A"], textBytes("new"));
    // Creating B empties it before its member proves bad, so the old contents are already gone
    // when the error is reported.
    EXPECT_TRUE(host.files["B"].empty());
}

// The bad member comes third, so a run shows good lines on both sides of the error. It opens with
// the three letters of a packed member but has 7 as its fourth byte, where the member in
// KeepPackedIsHandedToTheUnpacker has 1.
BuiltVolume fourFilesOneBad() {
    return buildVolume(Bytes(16), {{"", {{"A.TXT", storedMember("a")},
                                         {"B.TXT", storedMember("b")},
                                         {"C.TXT", textBytes("JVQ\x07....")},
                                         {"D.TXT", storedMember("d")}}}});
}

TEST(Run, ConsoleModesOverARun) {
    struct ModeCase {
        const char* commandLine;
        std::string report;
    };
    // With -l the next file wipes the line of a written one: a return, five blanks for the five
    // characters of A.TXT, a return. An error line is ended and stays, and the last name is left
    // without a line end. -n drops the destination from the names shown.
    const ModeCase cases[] = {
        {"", "A.TXT\n\rB.TXT\n\rC.TXT CRC File Error!\n\rD.TXT\n\r"},
        {"-l", "A.TXT\r     \rB.TXT\r     \rC.TXT CRC File Error!\n\rD.TXT"},
        {"OUT -n", "A.TXT\n\rB.TXT\n\rC.TXT CRC File Error!\n\rD.TXT\n\r"},
        {"OUT -n -l", "A.TXT\r     \rB.TXT\r     \rC.TXT CRC File Error!\n\rD.TXT"},
        {"OUT", "OUT\\A.TXT\n\rOUT\\B.TXT\n\rOUT\\C.TXT CRC File Error!\n\rOUT\\D.TXT\n\r"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        FakeHost host;
        EXPECT_EQ(runVolume(host, fourFilesOneBad().bytes, c.commandLine), 3);
        EXPECT_EQ(reportOf(host), c.report);
    }
    // -s silences the banner and the error line as well, hence the look at the whole console
    // instead of reportOf, and adding -l brings nothing back. The files are written as before.
    for (const char* silent : {"OUT -s", "OUT -s -l"}) {
        FakeHost host;
        EXPECT_EQ(runVolume(host, fourFilesOneBad().bytes, silent), 3);
        EXPECT_TRUE(host.console.empty());
        EXPECT_EQ(host.files["OUT\\D.TXT"], textBytes("d"));
    }
}

TEST(Run, KeepPackedIsHandedToTheUnpacker) {
    // Claims 100 unpacked bytes for a stream of 6. With -c the member is written as it stands,
    // header and all: 18 + 6 = 24 bytes.
    Bytes packed = {'J', 'V', 'Q', 1};
    appendBe32(packed, 100);                            // unpackedSize
    appendBe32(packed, 6);                              // packedSize
    appendBe16(packed, 0x1234);                         // unpackedCrc
    appendBe16(packed, 0x5678);                         // packedCrc
    packed.insert(packed.end(), {0, 1, 1, 2, 3, 4, 5, 6});  // margin, chunkCount, stream
    BuiltVolume volume = buildVolume(Bytes(16), {{"", {{"P.BIN", packed}}}});
    FakeHost host;
    EXPECT_EQ(runVolume(host, volume.bytes, "OUT -c"), 1);
    EXPECT_EQ(host.files["OUT\\P.BIN"], packed);
}

TEST(Run, APathOrSpecThatDoesNotFitAtADosLikeLimit) {
    // 70 + "\" + "SUB\" + name: "ABCD" fills the 80 bytes, "ABCDE" does not.
    const std::string destination(70, 'D');
    // The name that is too long comes first, to show that the group goes on to the next file after
    // it.
    BuiltVolume volume = buildVolume(Bytes(16), {{"SUB\\", {{"ABCDE", storedMember("long")},
                                                            {"ABCD", storedMember("fits")}}}});
    FakeHost host;
    host.pathLimitValue = 80;
    EXPECT_EQ(runVolume(host, volume.bytes, destination), 1);
    const std::string prefix = destination + "\\SUB\\";
    // The report shows the path as far as it fits, so ABCDE appears as ABCD and both lines carry
    // the same name.
    EXPECT_EQ(reportOf(host), prefix + "ABCD Open File Error!\n\r" + prefix + "ABCD\n\r");
    // The cut path must not be created: it is the path of the other member, so two creates would
    // stand here.
    EXPECT_EQ(created(host), (Paths{prefix + "ABCD"}));
    EXPECT_EQ(host.files[prefix + "ABCD"], textBytes("fits"));

    FakeHost tooDeep;
    tooDeep.pathLimitValue = 80;
    EXPECT_EQ(runVolume(tooDeep, volume.bytes, std::string(76, 'D')), 0);
    EXPECT_TRUE(tooDeep.made().empty());
    EXPECT_TRUE(created(tooDeep).empty());
    EXPECT_EQ(reportOf(tooDeep), std::string(76, 'D') + "\\SU Open File Error!\n\r" + std::string(76, 'D') +
                                     "\\SU Open File Error!\n\r");

    // A spec of 80 characters selects nothing; one of 79 selects as ever.
    FakeHost longSpec;
    longSpec.pathLimitValue = 80;
    EXPECT_EQ(runVolume(longSpec, volume.bytes, "OUT " + std::string(79, 'X') + "\\"), 0);
    FakeHost fittingSpec;
    fittingSpec.pathLimitValue = 80;
    // 78 letters and the backslash are 79 characters, which fill the limit of 80 together with a
    // NUL; one letter more, as above, no longer fits.
    EXPECT_EQ(runVolume(fittingSpec, volume.bytes, "OUT " + std::string(78, 'X') + "\\"), 2);
}

}  // namespace
}  // namespace sfx::testing
