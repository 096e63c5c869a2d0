// The builder's tree side: a tree generated from the input is written to a scratch
// folder and read by the source tree reader, with its exclusion and short names, then
// written as a set of volumes and read back by the tool's reader. The input is an
// options byte (bit 0 --short-names, bit 1 packing at level 1, the rest the volume
// size), the --exclude patterns up to the first LF (separated by tabs), then entries:
// a byte whose bit 0 makes a directory and whose other bits pick its parent among the
// directories made so far, a name up to a NUL, and for a file its size in 16 bytes and
// its fill byte. Whatever they hold: every name stored is a DOS name, no two stored
// paths are the same, every file that no pattern leaves out is planned once with its
// size, short names never fail a tree that fits, and every volume of the set is
// within its size, reads back whole, and holds its files' bytes, every file in
// exactly one volume.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/temporary_names.h"
#include "fuzz_check.h"
#include "pack/dos_name.h"
#include "pack/exclusion.h"
#include "pack/levels.h"
#include "pack/packed_member.h"
#include "pack/set_writer.h"
#include "pack/source_tree.h"
#include "pack/stub.h"
#include "reader/directory_listing.h"
#include "reader/member_unpack.h"
#include "reader/volume_check.h"
#include "reader/volume_file.h"
#include "volume/self_name_field.h"

namespace sfx::fuzz {
namespace {

namespace fs = std::filesystem;

// One scratch folder per process, in memory where the host has such a file system.
const fs::path& scratch() {
    static const fs::path folder = [] {
        std::error_code ec;
        std::string base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/sfx-tree-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

struct GeneratedFile {
    std::string relative;  // below the root, '/' between components
    std::vector<std::uint8_t> bytes;
    std::size_t depth;  // directories above it below the root
};

// A stub of a few bytes with its name field behind the marker.
const pack::Stub& fakeStub() {
    static const pack::Stub stub = [] {
        const std::string text = std::string(8, 'M') +
                                 std::string(volume::SELF_NAME_MARKER, volume::SELF_NAME_MARKER_SIZE) +
                                 std::string(volume::SELF_NAME_FIELD_SIZE + 3, '\0');
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        pack::Stub made;
        FUZZ_CHECK(pack::hostStub(bytes, made).ok);
        return made;
    }();
    return stub;
}

// Whether the exclusion leaves out the path or a directory above it, or one of them
// bears the name of what an interrupted sfx leaves behind.
bool leftOut(const std::vector<std::string>& patterns, const std::string& relative) {
    pack::Exclusion exclusion(patterns);
    std::size_t start = 0;
    for (std::size_t at = relative.find('/'); at != std::string::npos; start = at + 1, at = relative.find('/', start))
        if (common::isTemporaryName(relative.substr(start, at - start)) || exclusion.excludes(relative.substr(0, at), true))
            return true;
    return common::isTemporaryName(relative.substr(start)) || exclusion.excludes(relative, false);
}

bool isDosName(const std::string& name) {
    std::string reason;
    const std::optional<std::string> dos = pack::toDosName(name, reason);
    return dos && *dos == name;
}

class ListSink : public reader::MemberSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> data;
};

}  // namespace
}  // namespace sfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx;
    using namespace sfx::fuzz;
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const std::uint8_t* at = data + 1;
    const std::uint8_t* end = data + size;
    const std::uint8_t* lineEnd = std::find(at, end, '\n');
    std::vector<std::string> patterns;
    for (const std::uint8_t* p = at; p < lineEnd;) {
        const std::uint8_t* tab = std::find(p, lineEnd, '\t');
        patterns.emplace_back(p, tab);
        p = tab == lineEnd ? tab : tab + 1;
    }
    at = lineEnd == end ? end : lineEnd + 1;

    std::error_code ec;
    const fs::path root = scratch() / "tree", out = scratch() / "out";
    fs::remove_all(root, ec);
    fs::remove_all(out, ec);
    fs::create_directory(root);
    fs::create_directory(out);

    // The tree: directories by index (the root first) with their depths, then files.
    std::vector<std::pair<std::string, std::size_t>> directories{{"", 0}};
    std::vector<GeneratedFile> files;
    for (int entries = 0; at < end && entries < 48; ++entries) {
        const std::uint8_t kind = *at++;
        const std::uint8_t* nameEnd = std::find(at, std::min(end, at + 24), '\0');
        std::string name(at, nameEnd);
        at = nameEnd == end ? end : nameEnd + 1;
        std::replace(name.begin(), name.end(), '/', '_');
        const auto& [parent, depth] = directories[(kind >> 1) % directories.size()];
        const std::string relative = parent.empty() ? name : parent + "/" + name;
        const bool fresh = !name.empty() && name != "." && name != ".." && !fs::exists(root / relative, ec);
        if (kind & 1) {
            if (fresh && fs::create_directory(root / relative, ec)) directories.push_back({relative, depth + 1});
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (end - at >= 2) bytes.assign(std::size_t(at[0]) * 16, at[1]), at += 2;
        if (!fresh) continue;
        std::ofstream(root / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files.push_back({relative, std::move(bytes), depth});
    }

    // The source tree reader.
    pack::SourceOptions sourceOptions;
    sourceOptions.shortNames = options & 1;
    sourceOptions.exclude = patterns;
    pack::VolumePlan plan;
    pack::SourceReport report;
    const pack::BuildStatus read = pack::readSourceTree(root, sourceOptions, plan, report);
    std::map<std::string, const GeneratedFile*> kept;  // by the host path
    std::size_t deepest = 0;
    for (const GeneratedFile& file : files)
        if (!leftOut(patterns, file.relative)) kept[(root / file.relative).string()] = &file, deepest = std::max(deepest, file.depth);
    // A group name of 8.3 components and a file name fit a DOS path five deep.
    if (sourceOptions.shortNames && deepest <= 5) FUZZ_CHECK(read.ok);
    if (!read.ok) return 0;

    FUZZ_CHECK(!plan.groups.empty() && plan.groups[0].groupName.empty());
    std::set<std::string> groupNames, storedPaths;
    std::map<std::string, const pack::PlannedFile*> planned;  // by the host path
    std::set<std::string> allGroups;
    for (const pack::PlannedGroup& group : plan.groups) allGroups.insert(group.groupName);
    for (const pack::PlannedGroup& group : plan.groups) {
        // Components that are DOS names, behind every group above it.
        std::size_t start = 0;
        for (std::size_t slash = group.groupName.find('\\'); slash != std::string::npos;
             start = slash + 1, slash = group.groupName.find('\\', start)) {
            FUZZ_CHECK(isDosName(group.groupName.substr(start, slash - start)));
            const std::string above = group.groupName.substr(0, slash + 1);
            if (above.size() < group.groupName.size()) FUZZ_CHECK(!allGroups.count(above) || groupNames.count(above));
        }
        FUZZ_CHECK(start == group.groupName.size());
        FUZZ_CHECK(groupNames.insert(group.groupName).second);
        FUZZ_CHECK(group.groupName.empty() || !group.files.empty());
        for (const pack::PlannedFile& file : group.files) {
            FUZZ_CHECK(isDosName(file.fileName));
            FUZZ_CHECK(storedPaths.insert(group.groupName + file.fileName).second);
            FUZZ_CHECK(planned.emplace(file.source.string(), &file).second);
        }
    }
    // No file stands where a directory of the volume does.
    for (const std::string& path : storedPaths) FUZZ_CHECK(!groupNames.count(path + "\\"));
    // Every file kept, planned once with its size, and nothing else.
    FUZZ_CHECK(planned.size() == kept.size());
    for (const auto& [path, file] : kept) {
        const auto found = planned.find(path);
        FUZZ_CHECK(found != planned.end() && found->second->size == file->bytes.size());
    }

    // The set: volumes from the stub and a group and a record on.
    const pack::Stub& stub = fakeStub();
    const std::uint64_t volumeSize = stub.bytes.size() + 8 + 4 + 4 + 40 + std::uint64_t(options >> 2) * 97;
    pack::PackingOptions packing;
    if (options & 2)
        packing.encoder = [](std::span<const std::uint8_t> bytes) {
            return pack::encodePackedMember(bytes, pack::levelOptions(1));
        };
    std::vector<fs::path> volumes;
    const pack::BuildStatus written = pack::writeSet(stub, plan, out / "SET.EXE", volumeSize, packing, {}, volumes);
    if (!written.ok) {
        // Only a file that no volume holds fails the set: its record and its stored
        // member, never larger than its bytes and a header, alone pass the size.
        bool tooLarge = false;
        for (const pack::PlannedGroup& group : plan.groups)
            for (const pack::PlannedFile& file : group.files) {
                pack::VolumePlan alone{{{"", {}}}, {}};
                if (!group.groupName.empty()) alone.groups.push_back({group.groupName, {}});
                alone.groups.back().files.push_back(file);
                tooLarge |= stub.bytes.size() + pack::directorySizeOf(alone) + 8 + file.size + 4 > volumeSize;
            }
        FUZZ_CHECK(tooLarge);
        return 0;
    }

    // Each volume within its size and whole, every file in exactly one of them.
    std::map<std::string, std::vector<std::uint8_t>> found;  // by the stored path
    static std::unique_ptr<unpack::WorkArea> work = std::make_unique<unpack::WorkArea>();
    for (const fs::path& path : volumes) {
        FUZZ_CHECK(fs::file_size(path) <= volumeSize);
        reader::OpenedVolume opened = reader::openVolumeFile(path);
        FUZZ_CHECK(opened.status == reader::VolumeStatus::Ok);
        const reader::DirectoryListing listing = reader::listDirectory(opened.volume);
        FUZZ_CHECK(listing.end == volume::WalkEnd::Complete);
        FUZZ_CHECK(!listing.groups.empty() && listing.groups[0].groupName.empty());
        FUZZ_CHECK(reader::checkVolume(opened.volume, listing, 1).ok());
        for (const reader::ListedGroup& group : listing.groups)
            for (const reader::ListedFile& file : group.files) {
                ListSink sink;
                FUZZ_CHECK(reader::unpackFromVolume(opened.volume, file.memberOffset, sink, *work).ok);
                FUZZ_CHECK(found.emplace(group.groupName + file.fileName, std::move(sink.data)).second);
            }
    }
    FUZZ_CHECK(found.size() == planned.size());
    for (const pack::PlannedGroup& group : plan.groups)
        for (const pack::PlannedFile& file : group.files) {
            const auto it = found.find(group.groupName + file.fileName);
            FUZZ_CHECK(it != found.end() && it->second == kept.at(file.source.string())->bytes);
        }
    return 0;
}
