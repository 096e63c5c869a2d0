// Writes the seed corpora of the fuzz targets into FOLDER/NAME: members and volumes
// made by our builder from samples/tree, the smaller members of the independent
// encoder and slices of the benchmark corpus from the shared folder. Run once and
// commit the result; regression inputs are added beside the seeds by hand.
//   make_seeds SOURCE_DIR FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_host.h"
#include "pack/encoder.h"
#include "pack/packed_member.h"
#include "support/shared_files.h"
#include "support/volume_fixture.h"

namespace {

using sfx::testing::Bytes;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A file that does not open gives no bytes and no
// error, just like an empty one.
Bytes readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Makes missing folders and replaces a seed of the same name, so a second run refreshes these
// seeds and leaves other files alone. Two seeds with one name in one folder would leave only the
// later.
void writeSeed(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
}

// The encoder's result must hold a member, so pass only data that it can encode.
Bytes packed(const Bytes& data, const sfx::pack::ParseOptions& options = {}) {
    return *sfx::pack::encodePackedMember(data, options);
}

// The line must hold no LF of its own, because a target that splits at the first LF would take the
// remainder for the start of the rest. The rest may hold any bytes, LFs included.
Bytes withLine(const std::string& line, const Bytes& rest) {
    Bytes out(line.begin(), line.end());
    out.push_back('\n');
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SOURCE_DIR FOLDER\n");
        return 2;
    }
    const fs::path tree = fs::path(argv[1]) / "samples/tree";
    const fs::path out = argv[2];
    auto sample = [&](const char* relative) { return readFile(tree / relative); };

    // Decoder: our members at each parser setting, and the independent encoder's.
    const char* texts[] = {"readme.txt", "docs/guide/chapter1.txt", "src/hello.c", "src/fill.dat"};
    // Only the file name goes into the seed's name, docs/guide/chapter1.txt becoming
    // lazy-chapter1.txt, so two samples of one name in different folders would collide.
    for (const char* text : texts) {
        const std::string stem = fs::path(text).filename().string();
        writeSeed(out / "decoder", "lazy-" + stem, packed(sample(text)));
        writeSeed(out / "decoder", "optimal-" + stem, packed(sample(text), sfx::pack::OPTIMAL_PARSE));
    }
    for (const char* member : {"tiny", "run", "cut", "literals", "text"}) {
        const Bytes bytes = sfx::testing::readSharedFile(std::string("interop/") + member + ".jvq");
        // Empty bytes are taken for a missing file. The run then ends with 1, and the seeds
        // written so far stay.
        if (bytes.empty()) {
            std::fprintf(stderr, "make_seeds: no interop/%s.jvq in the shared folder; set SFX_SHARED_DIR\n", member);
            return 1;
        }
        writeSeed(out / "decoder", std::string("interop-") + member, bytes);
    }

    // Build then run: the sample files, and slices of the benchmark corpus.
    for (const char* text : texts) writeSeed(out / "round_trip", fs::path(text).filename().string(), sample(text));
    for (const char* file : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes bytes = sfx::testing::readSharedFile(std::string("corpus/") + file);
        // Keeps the first 6000 bytes at most; the minimum stops resize from padding a shorter file
        // with zeros.
        bytes.resize(std::min<std::size_t>(bytes.size(), 6000));
        writeSeed(out / "round_trip", std::string("corpus-") + file, bytes);
    }

    // A volume of stored and packed members across nested groups, with an interop
    // member among ours.
    using sfx::testing::storedMember;
    // This volume serves the run, walk and reader seeds. A group's name is its path with a closing
    // backslash, empty for the top, and nested groups stand side by side in the list. The interop
    // member is known to be there, since the loop above returns without it.
    const sfx::testing::BuiltVolume volume = sfx::testing::buildVolume(
        Bytes(16, 0x4D),
        {{"", {{"README.TXT", packed(sample("readme.txt"))}, {"EMPTY.TXT", storedMember("")}}},
         {"DOCS\\", {{"START.TXT", storedMember(sample("docs/start.txt"))}}},
         {"DOCS\\GUIDE\\", {{"CHAPTER1.TXT", packed(sample("docs/guide/chapter1.txt"))},
                            {"NOTES.DOC", storedMember(sample("docs/guide/notes.doc"))}}},
         {"SRC\\", {{"FILL.DAT", packed(sample("src/fill.dat"), sfx::pack::OPTIMAL_PARSE)},
                    {"HELLO.C", packed(sample("src/hello.c"))},
                    {"TINY", sfx::testing::readSharedFile("interop/tiny.jvq")}}}});
    // Run: a fault byte, its call, the command line, the volume.
    using sfx::fuzz::Fault;
    // nth counts from 1, as MemoryHost::faultNow does: it raises its counter before it compares,
    // so 0 would not match the first call.
    struct RunSeed { const char* name; Fault fault; std::uint8_t nth; const char* line; };
    // The fault goes out as its enum value: stop-on-error starts with bytes 3 and 3, for the third
    // write to fail, and read-fails with 1 and 9. Reordering Fault would change what existing
    // seeds mean.
    const RunSeed runs[] = {
        {"all", Fault::None, 0, ""}, {"destination", Fault::None, 0, "OUT"},
        {"specs", Fault::None, 0, "OUT *.TXT DOCS\\*.* -r"}, {"options", Fault::None, 0, "-s X:\\ SRC\\F?LL.* -n -l -c"},
        {"stop-on-error", Fault::FailWrite, 3, "OUT -e"}, {"read-fails", Fault::FailRead, 9, "OUT"},
        {"short-read", Fault::ShortRead, 5, "OUT"}, {"short-write", Fault::ShortWrite, 2, "D:OUT SRC\\*.*"},
        {"create-fails", Fault::FailCreate, 1, "OUT"},
    };
    for (const RunSeed& run : runs) {
        // The braces make a list of two bytes; parentheses would ask for a count and a fill value.
        Bytes seed{static_cast<std::uint8_t>(run.fault), run.nth};
        const Bytes rest = withLine(run.line, volume.bytes);
        seed.insert(seed.end(), rest.begin(), rest.end());
        writeSeed(out / "run", run.name, seed);
    }

    // Walk: a spec and the directory behind its header.
    const Bytes body(volume.bytes.begin() + volume.directoryOffset + 8,
                     volume.bytes.begin() + volume.directoryOffset + volume.directorySize);
    // Reader: an options byte, a pattern, the volume; and a volume of clashing and
    // refused names.
    const sfx::testing::BuiltVolume clashes = sfx::testing::buildVolume(
        Bytes(16, 0x4D), {{"", {{"A.TXT", storedMember("one")}, {"A.TXT", packed(sample("readme.txt"))}}},
                          {"..\\", {{"OUT.TXT", storedMember("out")}}},
                          {"A.TXT\\", {{"B.TXT", storedMember("below a file")}}},
                          {"SUB\\", {{"C*.TXT", storedMember("wild")}, {"D.TXT", packed(sample("src/hello.c"))}}}});
    struct ReaderSeed { const char* name; std::uint8_t options; const char* pattern; const Bytes* volume; };
    // Option bits add up: existing-overwrite is 9, 8 for the file standing beforehand plus 1 for
    // overwriting, and clashes-set is 6, 4 for the set plus 2 for lower case.
    const ReaderSeed readers[] = {
        {"all", 0, "", &volume.bytes}, {"overwrite-pattern", 1, "docs/*", &volume.bytes},
        {"lower-case", 2, "", &volume.bytes}, {"set", 4, "SRC", &volume.bytes},
        {"existing", 8, "", &volume.bytes}, {"existing-overwrite", 9, "*.TXT", &volume.bytes},
        {"clashes", 0, "", &clashes.bytes}, {"clashes-set", 6, "", &clashes.bytes},
    };
    for (const ReaderSeed& seed : readers) {
        Bytes bytes{seed.options};
        const Bytes rest = withLine(seed.pattern, *seed.volume);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        writeSeed(out / "reader", seed.name, bytes);
    }

    // Tree: an options byte, the --exclude patterns, then entries (see tree_fuzz.cc).
    struct TreeEntry { bool directory; std::uint8_t parent; const char* name; std::uint8_t size16, fill; };
    // The options are set inside braces, so a constant that does not fit a byte fails to compile:
    // 63 << 2 is 252, but 64 << 2 would be 256.
    struct TreeSeed { const char* name; std::uint8_t options; const char* patterns; std::vector<TreeEntry> entries; };
    // The shift binds tighter than the bar, so 1 | 63 << 2 is 253 and 2 | 1 << 2 is 6. In the set
    // seed, SAME1, SAME2 and SAME3 share one size and fill byte under different parents.
    const TreeSeed trees[] = {
        {"plain", 63 << 2, "", {{true, 0, "DOCS", 0, 0}, {true, 1, "GUIDE", 0, 0}, {true, 0, "SRC", 0, 0},
                                {false, 0, "README.TXT", 9, 'r'}, {false, 0, "EMPTY.TXT", 0, 0},
                                {false, 1, "START.TXT", 6, 's'}, {false, 2, "CHAP1.TXT", 40, 'c'},
                                {false, 3, "HELLO.C", 5, 'h'}}},
        {"short-names", 1 | 63 << 2, "", {{true, 0, "Long Directory", 0, 0}, {false, 0, "copyright", 3, 'c'},
                                          {false, 0, "a.b.c", 2, 'a'}, {false, 0, "ab", 1, 'x'}, {false, 0, "AB", 1, 'y'},
                                          {false, 1, "Makefile.am", 4, 'm'}, {false, 1, "~tilde", 1, 't'},
                                          {false, 1, "name with spaces.text", 2, 'n'}}},
        {"exclude", 63 << 2, "*.tmp\tbuild/\tdocs/draft*", {{true, 0, "build", 0, 0}, {true, 0, "docs", 0, 0},
                                                           {false, 0, "keep.txt", 1, 'k'}, {false, 0, "x.tmp", 1, 'x'},
                                                           {false, 1, "out.o", 1, 'o'}, {false, 2, "draft1", 1, 'd'},
                                                           {false, 2, "final", 1, 'f'}}},
        {"set", 10 << 2, "", {{true, 0, "A", 0, 0}, {true, 0, "B", 0, 0}, {false, 0, "ONE", 20, '1'},
                                 {false, 0, "SAME1", 20, 's'}, {false, 1, "SAME2", 20, 's'}, {false, 1, "TWO", 25, '2'},
                                 {false, 2, "THREE", 30, '3'}, {false, 2, "SAME3", 20, 's'}}},
        {"set-packed", 2 | 1 << 2, "", {{true, 0, "A", 0, 0}, {false, 0, "ONE", 20, '1'}, {false, 0, "TWO", 20, '2'},
                                        {false, 1, "THREE", 20, '3'}, {false, 1, "FOUR", 20, '4'}}},
        {"too-large", 1 << 2, "", {{false, 0, "SMALL", 0, 0}, {false, 0, "LARGE", 200, 'L'}}},
        {"deep", 1 | 63 << 2, "", {{true, 0, "level one.dir", 0, 0}, {true, 1, "level two.dir", 0, 0},
                                   {true, 2, "level three.dir", 0, 0}, {true, 3, "level four.dir", 0, 0},
                                   {true, 4, "level five.dir", 0, 0}, {true, 5, "level six.dir", 0, 0},
                                   {false, 6, "bottom file.txt", 1, 'b'}}},
    };
    for (const TreeSeed& tree : trees) {
        Bytes bytes{tree.options};
        bytes.insert(bytes.end(), tree.patterns, tree.patterns + std::string(tree.patterns).size());
        bytes.push_back('\n');
        for (const TreeEntry& entry : tree.entries) {
            // Bit 0 marks a directory and the parent takes the seven bits above it, so a parent
            // past 127 would lose its top bit. In plain, GUIDE with parent 1 gives 3 and CHAP1.TXT
            // with parent 2 gives 4.
            bytes.push_back(static_cast<std::uint8_t>(entry.parent << 1 | entry.directory));
            bytes.insert(bytes.end(), entry.name, entry.name + std::string(entry.name).size());
            bytes.push_back(0);
            // A directory ends at its NUL while a file has two bytes more, so bit 0 must be read
            // to know where the next entry starts. CHAP1.TXT ends with 40 and 'c'.
            if (!entry.directory) bytes.insert(bytes.end(), {entry.size16, entry.fill});
        }
        writeSeed(out / "tree", tree.name, bytes);
    }

    // Each seed is named by its spec's length, here 0, 10, 4 and 3. A new spec as long as one of
    // these would overwrite its seed.
    for (const char* spec : {"", "DOCS\\*.TXT", "SRC\\", "*.*"}) writeSeed(out / "walk", std::string("spec-") + std::to_string(std::string(spec).size()), withLine(spec, body));
    return 0;
}
