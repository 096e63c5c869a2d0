// The tool's reader over a volume in memory: opened, listed, tested and extracted into
// an in-memory tree, as sfx list, test and extract take it. The input is an options
// byte (bit 0 --overwrite, bit 1 --lower-case, bit 2 the volume given twice as a set,
// bit 3 a file standing at the first record's name beforehand), a pattern up to the
// first LF (none when empty), then the volume. Whatever they hold: no path the tree is
// asked for leaves the destination, every member written is what the flat decoder
// gives with both CRCs right, a member that fails that is damaged for extract and a
// failure for test, and the tree holds exactly the files written.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "fuzz_check.h"
#include "memory_tree.h"
#include "reader/directory_listing.h"
#include "reader/output_name.h"
#include "reader/volume_check.h"
#include "reader/volume_file.h"
#include "unpack/crc16.h"
#include "unpack/decode_memory.h"

namespace sfx::fuzz {
namespace {

// A member decoded apart from the member path: the stored bytes, or the flat decoder's
// output with both CRCs compared. False when the member is damaged.
bool referenceDecode(const reader::VolumeFile& volume, const reader::ListedFile& file, std::vector<std::uint8_t>& out,
                     unpack::WorkArea& work) {
    const reader::MemberAt& member = file.member;
    if (member.status != reader::MemberStatus::Ok) return false;
    std::vector<std::uint8_t> bytes(member.end() - file.memberOffset);
    FUZZ_CHECK(volume.readAt(file.memberOffset, bytes));
    if (member.header.method == unpack::METHOD_STORED) {
        out.assign(bytes.begin() + member.headerSize, bytes.end());
        return true;
    }
    work.runTable = {};
    work.distanceTable = {};
    work.lengthTable = {};
    std::size_t produced = 0;
    out.resize(std::size_t(member.header.chunkCount == 0 ? 256 : member.header.chunkCount) * unpack::WINDOW_SIZE);
    const bool whole = unpack::decodePackedMember(bytes, std::span<std::uint8_t>(out), work, produced);
    out.resize(produced);
    const std::uint8_t* packed = bytes.data() + member.headerSize;
    return whole && unpack::updateCrc16(0, packed, member.dataSize) == member.header.packedCrc &&
           unpack::updateCrc16(0, out.data(), out.size()) == member.header.unpackedCrc;
}

}  // namespace
}  // namespace sfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx;
    using namespace sfx::fuzz;
    using extract::Outcome;
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const std::uint8_t* lineEnd = std::find(data + 1, data + size, '\n');
    const std::string pattern(data + 1, lineEnd);
    const std::vector<std::uint8_t> bytes(lineEnd == data + size ? lineEnd : lineEnd + 1, data + size);

    // sfx list and sfx test.
    reader::OpenedVolume opened = reader::openVolume(bytes);
    if (opened.status != reader::VolumeStatus::Ok) return 0;
    const reader::VolumeFile& volume = opened.volume;
    const reader::DirectoryListing listing = reader::listDirectory(volume);
    const reader::VolumeCheck check = reader::checkVolume(volume, listing, 1);
    std::vector<const reader::ListedFile*> records;
    std::vector<std::string> storedPaths;
    for (const reader::ListedGroup& group : listing.groups)
        for (const reader::ListedFile& file : group.files) {
            records.push_back(&file);
            storedPaths.push_back(group.groupName + file.fileName);
        }
    FUZZ_CHECK(check.files.size() == records.size());

    // What each member must give, decoded apart.
    static std::unique_ptr<unpack::WorkArea> work = std::make_unique<unpack::WorkArea>();
    std::vector<std::vector<std::uint8_t>> expected(records.size());
    std::vector<bool> sound(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        sound[i] = referenceDecode(volume, *records[i], expected[i], *work);
        if (!sound[i]) FUZZ_CHECK(!check.files[i].ok());
    }

    // sfx extract, into memory.
    extract::ExtractRequest request;
    request.overwrite = options & 1;
    request.lowerCase = options & 2;
    request.threads = 1;
    if (!pattern.empty()) request.patterns.push_back(pattern);
    MemoryTree tree;
    std::vector<std::uint8_t> before;
    std::string beforePath;
    if (options & 8 && !records.empty()) {
        for (const std::string& component : reader::outputNameOf(listing.groups[0].groupName, records[0]->fileName).components)
            beforePath += (beforePath.empty() ? "" : "/") + component;
        if (request.lowerCase) std::transform(beforePath.begin(), beforePath.end(), beforePath.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        });
        before = {'o', 'l', 'd'};
        tree.files[beforePath] = before;
    }
    std::vector<extract::SourceVolume> sources;
    sources.push_back({"VOLUME_1.EXE", std::move(opened)});
    if (options & 4) sources.push_back({"VOLUME_2.EXE", reader::openVolume(bytes)});
    extract::Progress progress;
    const extract::ExtractReport report = extract::extractFrom(std::move(sources), tree, request, progress);

    // Each result against its record: files come volume after volume in stored order,
    // and a pattern selects by the stored path alone, so each is the next record of its
    // path, from the first again for the set's second volume.
    std::size_t next = 0;
    std::set<std::string> writtenPaths;
    for (const extract::FileResult& file : report.files) {
        std::size_t i = next % records.size(), steps = 0;
        for (;; i = (i + 1) % records.size()) {
            FUZZ_CHECK(++steps <= records.size());
            if (storedPaths[i] == file.storedPath) break;
        }
        next = i + 1;
        switch (file.outcome) {
            case Outcome::Written: {
                FUZZ_CHECK(sound[i]);
                FUZZ_CHECK(file.bytes == expected[i].size());
                FUZZ_CHECK(writtenPaths.insert(file.outputPath).second);
                const auto found = tree.files.find(file.outputPath);
                FUZZ_CHECK(found != tree.files.end() && found->second == expected[i]);
                break;
            }
            case Outcome::Damaged: FUZZ_CHECK(!sound[i] && !check.files[i].ok()); break;
            case Outcome::Refused: FUZZ_CHECK(!check.files[i].ok()); break;
            case Outcome::Kept: FUZZ_CHECK(options & 8 && !request.overwrite && file.outputPath == beforePath); break;
            case Outcome::Superseded: break;
            case Outcome::Failed: FUZZ_CHECK(!file.reason.empty()); break;
            // A tree in memory neither fills nor tells its free space, and no cap is given.
            case Outcome::NotWritten: FUZZ_CHECK(false); break;
        }
    }
    // Nothing but what was written, and what stood there before.
    for (const auto& [path, content] : tree.files)
        FUZZ_CHECK(writtenPaths.count(path) || (path == beforePath && content == before));
    return 0;
}
