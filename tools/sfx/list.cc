// sfx list: the groups and files of each volume in stored order, from the trailer,
// the directory and the member headers alone; --json for scripts.
#include <algorithm>
#include <cinttypes>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "commands.h"
#include "counts.h"
#include "reader/directory_listing.h"
#include "reader/display_name.h"
#include "reader/extension_block.h"
#include "reader/stub_target.h"
#include "reader/volume_check.h"
#include "unpack/member_format.h"

namespace sfx::tool {
namespace {

using nlohmann::ordered_json;

struct Totals {
    std::uint64_t groups = 0, files = 0, packed = 0, unpacked = 0;
};

// A name's bytes as the code points of the same values, so that every byte of a name
// from the volume survives in the UTF-8 of the document.
std::string latin1ToUtf8(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += char(c);
        } else {
            // The two-byte form of U+0080 to U+00FF, the top two bits in the lead byte and the low
            // six behind: 0xE9 gives 0xC3 0xA9. A name already in UTF-8 is encoded again, so a
            // script must turn the code points back into bytes to get the name.
            text += char(0xC0 | c >> 6);
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// One line of JSON. The volume's path is the host's, UTF-8 as a rule; a byte that is
// not becomes U+FFFD rather than failing the document.
std::string textOf(const ordered_json& document) {
    // An indent of -1 keeps the document on one line, and line breaks inside strings come out
    // escaped. The library's default handler would throw on bytes that are not UTF-8.
    return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

const char* methodName(const reader::MemberAt& member) {
    if (member.status != reader::MemberStatus::Ok) return "?";
    return member.header.method == unpack::METHOD_PACKED ? "packed" : "stored";
}

std::string ratio(std::uint64_t packed, std::uint64_t unpacked) {
    // An empty file has no ratio, and this avoids dividing by zero. Otherwise 1,500 bytes packed
    // from 6,000 give "25.0%", and data that grew gives more than 100%.
    if (unpacked == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(packed) / double(unpacked));
    return text;
}

std::string crcText(const reader::MemberAt& member, std::uint16_t crc) {
    if (member.status != reader::MemberStatus::Ok || member.header.method != unpack::METHOD_PACKED) return "-";
    char text[8];
    std::snprintf(text, sizeof text, "%04X", crc);
    return text;
}

// A record counts as a file even when its member could not be read, but adds no sizes then.
// Records that share one member add its sizes each time, which is what lets the expansion warning
// notice them.
void addToTotals(Totals& totals, const reader::MemberAt& member) {
    ++totals.files;
    if (member.status != reader::MemberStatus::Ok) return;
    totals.packed += member.dataSize;
    totals.unpacked += member.header.unpackedSize;
}

// Ours by its target; another make's by what its header says, as a guess.
std::string stubLine(const reader::VolumeStub& stub) {
    const reader::StubKind& kind = stub.kind;
    // There are three shapes: ours with a known target names only the target, ours without one
    // falls back to the format, and a foreign stub shows the format, with ": for NAME?" behind it
    // when there is a target.
    if (stub.ours && kind.target) return std::string("stub: ours, ") + reader::targetRow(*kind.target).name;
    std::string line = stub.ours ? "stub: ours, " + kind.format : "stub: not ours, " + kind.format;
    if (!stub.ours && kind.target) line += std::string(": for ") + reader::targetRow(*kind.target).name + "?";
    return line;
}

ordered_json stubDocument(const reader::VolumeStub& stub) {
    const reader::StubKind& kind = stub.kind;
    // Each inner list begins with a string, so the library makes an object of them. A target that
    // is not known is null; one given while ours is false is the guess that stubLine marks with a
    // question mark.
    return {{"ours", stub.ours},
            {"target", kind.target ? ordered_json(reader::targetRow(*kind.target).name) : ordered_json()},
            {"format", kind.format}};
}

// A mode as ls shows its bits, in octal: 0755.
std::string modeText(std::uint32_t mode) {
    char text[8];
    // The mask drops the file type and keeps setuid, setgid and sticky: 0100644 gives "0644" and
    // 0104755 gives "4755". Four octal digits are also the most it lets through, which fits text.
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// A time in UTC to the nanosecond: 2026-12-20 15:14:00.123456789.
std::string timeText(const volume::Timestamp& time) {
    const std::time_t seconds = static_cast<std::time_t>(time.seconds);
    std::tm utc{};
    // gmtime_r fails when the year does not fit its int; the raw seconds are shown then, without
    // the nanoseconds.
    if (!gmtime_r(&seconds, &utc)) return std::to_string(time.seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, unsigned(time.nanoseconds));
    return text;
}

// The block's entries that no record shows: links, and directories with no file below.
std::vector<const volume::TreeEntry*> shownEntries(const reader::ExtensionBlock& block) {
    std::vector<const volume::TreeEntry*> shown;
    for (const volume::TreeEntry& entry : block.entries) {
        if (entry.kind == volume::EntryKind::Directory) {
            // The slash keeps "a" from matching a record "ab/x". A record "a/b/c.txt" hides both
            // "a" and "a/b"; a directory holding only links is still shown, since only records are
            // searched. A directory entry with an empty path is skipped too.
            const std::string prefix = entry.hostPath + "/";
            if (entry.hostPath.empty() ||
                std::any_of(block.records.begin(), block.records.end(),
                            [&](const volume::RecordMetadata& record) { return record.hostPath.starts_with(prefix); }))
                continue;
        }
        shown.push_back(&entry);
    }
    return shown;
}

void printBlock(const reader::ExtensionBlock& block) {
    // An absent block prints nothing. One that cannot be used is described with its problem, and a
    // status other than Damaged is worded there as belonging to another directory.
    if (block.status == reader::BlockStatus::Absent) return;
    if (!block.ok()) {
        std::printf("extension block: %s (%s); the stored names are all there is\n",
                    block.status == reader::BlockStatus::Damaged ? "damaged" : "of another directory",
                    block.problem.c_str());
        return;
    }
    std::printf("extension block: %llu bytes, set %s, volume %u of %u, %u files in the set\n",
                static_cast<unsigned long long>(block.size), reader::setIdText(block.setId).c_str(),
                unsigned(block.volumeNumber), unsigned(block.volumeCount), unsigned(block.setFiles));
}

void printTable(const std::string& path, const reader::VolumeFile& volume, const reader::DirectoryListing& listing,
                const reader::ExtensionBlock& block) {
    const std::uint16_t computed = reader::computedDirectoryCrc(volume);
    std::printf("%s: directory at %" PRIu32 ", %u bytes, CRC %04X (%s)\n", reader::escapeName(path).c_str(),
                volume.directoryOffset(), unsigned(volume.directorySize()), unsigned(volume.directoryCrc()),
                computed == volume.directoryCrc() ? "right" : "wrong");
    std::printf("%s\n", stubLine(reader::volumeStub(volume)).c_str());
    printBlock(block);
    std::printf("%-7s %10s %10s %6s %10s %5s %5s  %s%s\n", "Method", "Packed", "Unpacked", "Ratio", "Offset", "PCRC",
                "UCRC", "Name", block.ok() ? "  = long name, mode, mtime (UTC)" : "");
    Totals totals;
    // Runs on across the groups, for block.records is one flat list in the order of the listing:
    // when the first group has 3 files, the second group's first file is records[3].
    std::size_t record = 0;
    for (const reader::ListedGroup& group : listing.groups) {
        ++totals.groups;
        std::printf("%-7s %10s %10s %6s %10s %5s %5s  %s\n", "group", "", "", "", "", "", "",
                    group.groupName.empty() ? "(top level)" : reader::escapeName(group.groupName).c_str());
        for (const reader::ListedFile& file : group.files) {
            const reader::MemberAt& member = file.member;
            addToTotals(totals, member);
            std::string name = reader::escapeName(group.groupName + file.fileName);
            if (block.ok()) {
                const volume::RecordMetadata& metadata = block.records[record];
                name += "  = " + reader::escapeName(metadata.hostPath) + ", " + modeText(metadata.mode) + ", " +
                        timeText(metadata.mtime);
            }
            // Has to come before the continue below; a skipped member that did not advance it
            // would give the files behind it the metadata of their neighbours.
            ++record;
            // memberOffset comes from the listed file and not from the member's header, so it can
            // be shown even when the member could not be read.
            if (member.status != reader::MemberStatus::Ok) {
                std::printf("%-7s %10s %10s %6s %10" PRIu32 " %5s %5s  %s (%s)\n", "?", "-", "-", "-",
                            file.memberOffset, "-", "-", name.c_str(), reader::describeStatus(member.status));
                continue;
            }
            std::printf("%-7s %10" PRIu32 " %10" PRIu32 " %6s %10" PRIu32 " %5s %5s  %s\n", methodName(member),
                        member.dataSize, member.header.unpackedSize,
                        ratio(member.dataSize, member.header.unpackedSize).c_str(), file.memberOffset,
                        crcText(member, member.header.packedCrc).c_str(),
                        crcText(member, member.header.unpackedCrc).c_str(), name.c_str());
        }
    }
    // Links and empty directories come after the groups, as they have no record to stand beside;
    // they are not counted in the totals.
    for (const volume::TreeEntry* entry : shownEntries(block))
        std::printf("%-7s %10s %10s %6s %10s %5s %5s  %s, %s, %s\n",
                    entry->kind == volume::EntryKind::Directory ? "dir" : "link", "", "", "", "", "", "",
                    (reader::escapeName(entry->hostPath) +
                     (entry->kind == volume::EntryKind::Directory ? "/" : " -> " + reader::escapeName(entry->target)))
                        .c_str(),
                    modeText(entry->mode).c_str(), timeText(entry->mtime).c_str());
    std::printf("%s in %s: %s packed, %s unpacked (%s)\n", counted(totals.files, "file", "files").c_str(),
                counted(totals.groups, "group", "groups").c_str(), counted(totals.packed, "byte", "bytes").c_str(),
                counted(totals.unpacked).c_str(), ratio(totals.packed, totals.unpacked).c_str());
    // The warning goes to standard error, so the table can be piped without it. The JSON form has
    // no warning, but gives both numbers it is made from, size and totals.unpackedSize.
    if (const std::string warning = expansionWarning(totals.unpacked, volume.size()); !warning.empty())
        std::fprintf(stderr, "sfx list: warning: %s: %s\n", reader::escapeName(path).c_str(), warning.c_str());
}

ordered_json timeDocument(const volume::Timestamp& time) {
    return {{"seconds", time.seconds}, {"nanoseconds", time.nanoseconds}, {"utc", timeText(time)}};
}

ordered_json fileDocument(const reader::ListedGroup& group, const reader::ListedFile& file,
                          const volume::RecordMetadata* metadata) {
    const reader::MemberAt& member = file.member;
    ordered_json document = {{"name", latin1ToUtf8(file.fileName)},
                             {"path", latin1ToUtf8(group.groupName + file.fileName)},
                             {"recordOffset", file.recordOffset},
                             {"memberOffset", file.memberOffset},
                             {"status", reader::memberStatusName(member.status)}};
    // Without a usable block these keys are missing rather than null. mode is the whole number,
    // not the masked octal text of the table.
    if (metadata) {
        document["longPath"] = latin1ToUtf8(metadata->hostPath);
        document["mode"] = metadata->mode;
        document["mtime"] = timeDocument(metadata->mtime);
        document["linkGroup"] = metadata->linkGroup;
        document["crc32c"] = metadata->checksum;
    }
    // For a member that could not be read the document ends here, so scripts must check status
    // before they look for the method or the sizes.
    if (member.status != reader::MemberStatus::Ok) return document;
    const bool packed = member.header.method == unpack::METHOD_PACKED;
    document["method"] = methodName(member);
    document["packedSize"] = member.dataSize;
    document["unpackedSize"] = member.header.unpackedSize;
    // One operand is widened first, so that header and data together cannot wrap around in 32
    // bits.
    document["memberSize"] = member.headerSize + std::uint64_t{member.dataSize};
    // A stored member has null CRCs here, but no inPlaceMargin or chunkCount key at all.
    document["packedCrc"] = packed ? ordered_json(member.header.packedCrc) : ordered_json();
    document["unpackedCrc"] = packed ? ordered_json(member.header.unpackedCrc) : ordered_json();
    if (packed) {
        document["inPlaceMargin"] = member.header.inPlaceMargin;
        document["chunkCount"] = member.header.chunkCount;
    }
    return document;
}

ordered_json blockDocument(const reader::ExtensionBlock& block) {
    // The three cases differ in shape: null without a block, status and problem for one that
    // cannot be used, and the full set of fields for one that is ok.
    if (block.status == reader::BlockStatus::Absent) return ordered_json();
    if (!block.ok())
        return {{"status", block.status == reader::BlockStatus::Damaged ? "damaged" : "disagrees"},
                {"problem", block.problem}};
    ordered_json entries = ordered_json::array();
    // The entries are given in full, including the directories that the table leaves out because
    // files lie below them.
    for (const volume::TreeEntry& entry : block.entries) {
        const bool link = entry.kind == volume::EntryKind::SymbolicLink;
        ordered_json document = {{"kind", link ? "link" : "directory"},
                                 {"path", latin1ToUtf8(entry.hostPath)},
                                 {"mode", entry.mode},
                                 {"mtime", timeDocument(entry.mtime)}};
        if (link) document["target"] = latin1ToUtf8(entry.target);
        entries.push_back(std::move(document));
    }
    return {{"status", "ok"},          {"size", block.size},
            {"setId", reader::setIdText(block.setId)}, {"volumeNumber", block.volumeNumber},
            {"volumeCount", block.volumeCount},         {"setFiles", block.setFiles},
            {"entries", std::move(entries)}};
}

ordered_json volumeDocument(const std::string& path, const reader::VolumeFile& volume,
                            const reader::DirectoryListing& listing, const reader::ExtensionBlock& block) {
    Totals totals;
    std::size_t record = 0;
    ordered_json groups = ordered_json::array();
    for (const reader::ListedGroup& group : listing.groups) {
        ++totals.groups;
        ordered_json files = ordered_json::array();
        for (const reader::ListedFile& file : group.files) {
            addToTotals(totals, file.member);
            // The conditional must guard the index: records is used only when the block is ok.
            // fileDocument reads through the pointer before it returns and does not keep it.
            files.push_back(fileDocument(group, file, block.ok() ? &block.records[record] : nullptr));
            ++record;
        }
        groups.push_back(
            {{"name", latin1ToUtf8(group.groupName)}, {"offset", group.offset}, {"files", std::move(files)}});
    }
    const std::uint16_t computed = reader::computedDirectoryCrc(volume);
    // The path is the host's and goes in as it is, unlike the names from the volume; textOf deals
    // with bytes that are not UTF-8. walk tells a script how the reading of the directory ended,
    // and so whether groups is complete.
    return {{"volume", path},
            {"size", volume.size()},
            {"stub", stubDocument(reader::volumeStub(volume))},
            {"directory",
             {{"offset", volume.directoryOffset()},
              {"size", volume.directorySize()},
              {"crc", volume.directoryCrc()},
              {"crcComputed", computed},
              {"crcRight", computed == volume.directoryCrc()},
              {"walk", reader::walkEndName(listing.end)}}},
            {"groups", std::move(groups)},
            {"block", blockDocument(block)},
            {"totals",
             {{"groups", totals.groups},
              {"files", totals.files},
              {"packedSize", totals.packed},
              {"unpackedSize", totals.unpacked}}}};
}


}  // namespace

int runList(std::span<char*> arguments) {
    CLI::App app("Lists the groups and files of each VOLUME in stored order: method, packed and unpacked\n"
                 "size, ratio, member offset and CRCs, then totals. Only the directory and the member\n"
                 "headers are read.",
                 "sfx list");
    std::vector<std::string> volumes;
    bool json = false;
    app.add_option("VOLUME", volumes, "a volume, whatever stub it carries")->required();
    app.add_flag("--json", json, "one JSON document per volume, each on one line (see sfx(1))");
    if (std::optional<int> ended = parseArguments(app, arguments)) return *ended;

    // Once set to EXIT_FAILED it is never set back, so one bad volume decides the exit code while
    // the rest are still listed.
    int status = EXIT_OK;
    bool allFound = true;
    const std::vector<std::string> found = withTheirSets("list", volumes, allFound);
    if (!allFound) status = EXIT_FAILED;
    for (const std::string& path : found) {
        reader::OpenedVolume opened = reader::openVolumeFile(path);
        if (opened.status != reader::VolumeStatus::Ok) {
            const std::string problem = reader::describeOpenFailure(opened);
            std::fprintf(stderr, "sfx list: error: %s: %s\n", reader::escapeName(path).c_str(), problem.c_str());
            // A volume that fails to open still gets its line of JSON, with error in place of the
            // listing, so the output has one document per path in found.
            if (json)
                std::printf("%s\n",
                            textOf(ordered_json({{"volume", path}, {"error", problem}})).c_str());
            status = EXIT_FAILED;
            continue;
        }
        const reader::DirectoryListing listing = reader::listDirectory(opened.volume);
        const reader::ExtensionBlock block = reader::readExtensionBlock(opened.volume, listing);
        if (json)
            std::printf("%s\n", textOf(volumeDocument(path, opened.volume, listing, block)).c_str());
        else
            printTable(path, opened.volume, listing, block);
        // Tested after printing: what was read before the walk broke off is shown first and then
        // declared incomplete.
        if (listing.end != volume::WalkEnd::Complete) {
            std::fprintf(stderr, "sfx list: error: %s: %s; the listing stops there\n",
                         reader::escapeName(path).c_str(), reader::describeWalkEnd(listing.end));
            status = EXIT_FAILED;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace sfx::tool
