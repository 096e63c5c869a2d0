/*
 * Builds the sample volumes, keeps the table of command lines with their expected exit codes, and
 * runs one row as a process in a box of directories. A row names a function that puts its archive
 * behind whatever stub bytes it is given, so different stubs can carry the same archive. runIn
 * takes the finished volume, lays out the box, lets the row place its obstacles, runs the program
 * and records the result. The tree is recorded last, once the volume has been checked and deleted,
 * because its bytes differ from stub to stub.
 */
#include "stub_table.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>

#include "pack/packed_member.h"
#include "support/shared_files.h"
#include "support/volume_fixture.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// The multiplier scatters the line numbers: with seed 1 they run 1, 920, 839. Whole lines are
// added until the size is reached and the surplus is cut, so the last line may be partial.
Bytes textOf(std::size_t size, int seed) {
    Bytes text;
    for (int i = 0; text.size() < size; ++i) {
        std::string line = "line " + std::to_string((i * 7919 + seed) % 1000) + " of a text that packs\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size);
    return text;
}

Bytes noiseOf(std::size_t size) {
    Bytes noise(size);
    std::uint32_t seed = 11;
    // The 32-bit product wraps, which unsigned arithmetic defines, so every run gives the same
    // bytes. Each byte is the top eight bits of the state: from 11 the first state is 3548745448
    // and the first byte 211.
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    return noise;
}

Bytes packedOf(const Bytes& data) { return pack::encodePackedMember(data).value_or(Bytes{}); }

// Stored and packed members, nested groups, a packed member that needs refills and
// flushes, a stored one larger than the input window, and an empty one.
Bytes treeVolume(const Bytes& stub) {
    // The groups hold 4 + 2 + 1 + 1 = 8 records, the exit code of the rows that extract each of
    // them once.
    return buildVolume(stub, {
        {"", {{"A.TXT", packedOf(textOf(3000, 1))}, {"B.DOC", storedMember("a document")},
              {"README", storedMember("no extension")}, {"EMPTY.TXT", storedMember("")}}},
        {"SUB\\", {{"X.TXT", packedOf(textOf(300000, 2))}, {"Y.DAT", storedMember(noiseOf(70000))}}},
        {"SUB\\DEEP\\", {{"Z.TXT", packedOf(textOf(500, 3))}}},
        {"OTHER\\", {{"W.TXT", storedMember("other")}}},
    }).bytes;
}

// Five files of which the third fails: its packed stream is damaged.
Bytes damagedVolume(const Bytes& stub) {
    // The mask is not zero, so the middle byte surely changes, while the start of the stream stays
    // as encoded.
    Bytes damaged = packedOf(textOf(40000, 4));
    damaged[damaged.size() / 2] ^= 0x5A;
    return buildVolume(stub, {
        {"", {{"F1.TXT", storedMember("one")}, {"F2.TXT", packedOf(textOf(9000, 5))}, {"F3.TXT", damaged},
              {"F4.TXT", storedMember("four")}, {"F5.TXT", packedOf(textOf(100, 6))}}},
    }).bytes;
}

// The independent encoder's members, where the shared folder holds them.
Bytes interopVolume(const Bytes& stub) {
    FixtureGroup top{"", {}};
    // Each name is a copy because it is upper-cased in place below; the shared file must be read
    // first, under its lower-case name.
    for (std::string name : {"literals", "text", "mixed", "far", "cut", "odd", "run", "tiny"}) {
        Bytes member = readSharedFile("interop/" + name + ".jvq");
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        top.files.push_back({name + ".OUT", member});
    }
    return buildVolume(stub, {top}).bytes;
}

// Names that would leave the destination or that DOS refuses, a member past the end
// of the volume, a bad member header, a record named like the volume, and a chain that
// loops back to the first group.
Bytes hostileVolume(const Bytes& stub) {
    RawVolume volume(stub);
    const std::uint32_t good = volume.append(storedMember("good"));
    const std::uint32_t bad = volume.append(Bytes{'J', 'V', 'Q', 2, 0, 0, 0, 0});
    const std::uint32_t pastEnd = 0x7FFFFFF0;
    Bytes groups;
    auto add = [&](std::string_view name, const std::vector<RawRecord>& records, bool last) {
        // The link to the next group is this group's end, counted from the directory's start,
        // where the first group lies at 8. A first group of 200 bytes links to 208. The group is
        // built once with link 0 just for its length, which must not depend on the link's value.
        std::uint16_t next = static_cast<std::uint16_t>(8 + groups.size() + groupBytes(0, name, records).size());
        appendBytes(groups, groupBytes(last ? 8 : next, name, records));
    };
    add("",
        {{"A.TXT", good}, {"..", good}, {"GONE.TXT", pastEnd}, {"BAD.TXT", bad}, {"VOLUME.EXE", good},
         {"H?.TXT", good}, {"A+B", good}, {"..|UP.TXT", good}, {"C:D.TXT", good}},
        false);
    add("..\\UP\\", {{"B.TXT", good}}, false);
    add("\\ROOT\\", {{"C.TXT", good}}, false);
    add("OK\\", {{"E.TXT", good}, {"F\\..\\G.TXT", good}}, true);
    const std::uint32_t directory = volume.append(directoryBytes(groups));
    volume.appendTrailer(directory);
    return volume.bytes;
}

// 300 files: the exit code is the count modulo 256.
Bytes manyVolume(const Bytes& stub) {
    FixtureGroup many{"MANY\\", {}};
    for (int i = 0; i < 300; ++i) many.files.push_back({"F" + std::to_string(1000 + i) + ".TXT", storedMember("x")});
    return buildVolume(stub, {{"", {}}, many}).bytes;
}

// What stands in the run's directory before the run (the volume lies in the directory
// above it, as sentinel/ does).
void placeLinks(const fs::path& here) {
    fs::create_directories(here / "OUT");
    // Relative targets are resolved from OUT, two levels below the box. They also read the same in
    // every box, which matters because the snapshot records the target's text.
    fs::create_symlink("../../sentinel/a.txt", here / "OUT" / "A.TXT");
    fs::create_hard_link(here / ".." / "sentinel" / "b.txt", here / "OUT" / "B.DOC");
    mkfifo((here / "OUT" / "README").c_str(), 0644);
    fs::create_directory_symlink("../../sentinel", here / "OUT" / "SUB");
    std::ofstream(here / "OUT" / "OTHER") << "a file where a group's directory goes";
}

void placeLowerCase(const fs::path& here) {
    fs::create_directories(here / "out" / "sub");
    std::ofstream(here / "out" / "sub" / "x.txt") << "to be truncated";
}

// The exit codes follow from the volumes: the two specs after a destination add up, so "*.TXT",
// "A.*" and "*.DOC" give 2 + 1 + 1 = 4, with A.TXT extracted twice. A change to a volume's records
// means recounting its rows.
const StubCase CASES[] = {
    {"Everything", treeVolume, {}, 8},
    {"Destination", treeVolume, {"OUT"}, 8},
    {"DestinationLevelsAndSpec", treeVolume, {"OUT\\NEW", "*.TXT"}, 2},
    {"TwoSpecsTwoPasses", treeVolume, {"OUT", "*.TXT", "A.*", "*.DOC"}, 4},
    {"Recurse", treeVolume, {"OUT", "SUB\\*.*", "-r"}, 3},
    {"GroupSpecAndNoExtension", treeVolume, {"OUT", "SUB\\DEEP\\*.TXT", "*"}, 2},
    {"OptionFirst", treeVolume, {"-n", "SUB\\*.*"}, 10},
    {"Silent", treeVolume, {"OUT", "-s"}, 8},
    {"NameOnly", treeVolume, {"OUT", "-r", "-n"}, 8},
    {"KeepPacked", treeVolume, {"OUT", "-c"}, 8},
    {"LowerCaseFindsWhatIsThere", treeVolume, {"out", "sub\\*.txt"}, 1, placeLowerCase},
    {"UnknownOptions", treeVolume, {"OUT", "-S", "-x", "-"}, 8},
    {"ARefusedDestination", treeVolume, {"*.TXT"}, 0},
    {"LinksFifoAndAFileInTheWay", treeVolume, {"OUT", "-r"}, 4, placeLinks},
    {"Damaged", damagedVolume, {"OUT"}, 4},
    {"StopOnError", damagedVolume, {"OUT", "-e"}, 2},
    {"KeepPackedDamaged", damagedVolume, {"OUT", "-c"}, 5},
    {"OneLine", damagedVolume, {"-l"}, 4},
    {"Interop", interopVolume, {"OUT"}, 8, nullptr, "interop"},
    {"Hostile", hostileVolume, {"OUT"}, 3},
    {"HostileBesideItself", hostileVolume, {}, 2, nullptr, nullptr, true},
    {"ExitCodeModulo256", manyVolume, {}, 44},
};



// Every entry under `root`: its kind and its bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string key = fs::relative(entry.path(), root).generic_string();
        // The status is the entry's own, not its target's, so a link is told from a file that
        // replaced it. A FIFO ends as "other" and is never opened, which could block.
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) entries[key] = "link " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status)) entries[key] = "file " + readText(entry.path());
        else if (fs::is_directory(status)) entries[key] = "dir";
        else entries[key] = "other";
    }
    return entries;
}

}  // namespace

StubRun runIn(const fs::path& box, const Bytes& volume, const StubCase& c, const StubCommand& command) {
    const fs::path here = box / "here", sentinel = box / "sentinel", path = box / "VOLUME.EXE";
    fs::create_directories(here);
    fs::create_directories(sentinel);
    std::ofstream(sentinel / "a.txt") << "sentinel a";
    std::ofstream(sentinel / "b.txt") << "sentinel b";
    writeBytes(path, volume, fs::perms(0755));
    if (c.prepare) c.prepare(here);
    const fs::path cwd = c.inItsDirectory ? box : here;
    const fs::path program = c.inItsDirectory ? fs::path("./VOLUME.EXE") : path;
    // The scratch directory lies beside the box, not in it, so that the snapshot does not pick it
    // up.
    const fs::path scratch = box.parent_path() / (box.filename().string() + "-scratch");
    fs::create_directories(scratch);
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (command) argv = command(program, c.args);
    StubRun run;
    run.outcome = runProcess(argv, cwd, scratch);
    // This must come before the removal below, which takes the volume out of the tree.
    run.volumeWhole = readBytes(path) == volume;
    fs::remove(path);
    run.tree = snapshot(box);
    return run;
}


void PrintTo(const StubCase& c, std::ostream* os) { *os << c.name; }

// The span points into a static array, so it stays valid for the whole program.
std::span<const StubCase> stubCases() { return CASES; }

}  // namespace sfx::testing
