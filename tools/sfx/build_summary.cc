/*
 * Tallies a build while it runs and turns the tallies into the closing report, and writes the map
 * from stored names to host paths. The constructor takes the input side from the plan, addMember
 * and addVolume add the output side event by event, and text only reads what they gathered.
 * addVolume copies the file count that addMember has reached for that volume, so a volume's
 * members must be reported before the volume itself, and volumes in ascending order.
 */
#include "build_summary.h"

#include <cstdio>

#include "common/dos_upper.h"
#include "common/escaped_text.h"
#include "pack/packed_member.h"
#include "platform/builder_files.h"

namespace sfx::tool {

std::string withCommas(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1457664 gets one at i = 1
        // (six left) and at i = 4 (three left). The test for i > 0 keeps 123456 from starting with
        // a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

namespace {

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return withCommas(count) + " " + (count == 1 ? one : many);
}

}  // namespace

BuildSummary::BuildSummary(const pack::VolumePlan& tree) {
    for (const pack::PlannedGroup& group : tree.groups) {
        // An empty group is left out, so the report counts just the groups that hold files.
        if (!group.files.empty()) ++groups_;
        files_ += group.files.size();
        for (const pack::PlannedFile& file : group.files) bytesIn_ += file.size;
    }
}

void BuildSummary::addMember(const pack::MemberEvent& event) {
    bytesOut_ += event.memberSize;
    // Volume numbers count from 1 and must not be 0: volume 3 uses slot 2, and the vector grows to
    // three slots, with zeros for volumes that have had no member yet.
    if (filesPerVolume_.size() < event.volume) filesPerVolume_.resize(event.volume, 0);
    ++filesPerVolume_[event.volume - 1];
    // A shared file has its own counter and is not among the stored ones. Of the stored cases, the
    // two where packing was impossible also leave a warning that names the file.
    switch (event.method) {
    case pack::MemberMethod::Packed: break;
    case pack::MemberMethod::Shared: ++shared_; break;
    case pack::MemberMethod::Stored: ++asked_; break;
    case pack::MemberMethod::StoredNotSmaller: ++notSmaller_; break;
    case pack::MemberMethod::StoredTooLarge:
        ++tooLarge_;
        warnings_.push_back(pack::quoted(event.file.source) + " is stored as it is: at " +
                            withCommas(event.file.size) + " bytes it is larger than the " +
                            withCommas(pack::MAX_PACKED_DATA) + " a packed member holds");
        break;
    case pack::MemberMethod::StoredUnpackable:
        ++unpackable_;
        warnings_.push_back(pack::quoted(event.file.source) +
                            " is stored as it is: its packed stream would need more than a member can say");
        break;
    }
}

void BuildSummary::addVolume(const pack::VolumeEvent& event) {
    // The count of volumes reported so far is this volume's slot. Volumes at the end without any
    // member have no slot and get 0 files.
    std::size_t index = volumes_.size();
    volumes_.push_back({event.path.string(), event.size, index < filesPerVolume_.size() ? filesPerVolume_[index] : 0,
                        std::string(event.selfName)});
}

std::string BuildSummary::text(const std::string& nameMapFile, std::size_t mappedNames, bool listed) const {
    std::string text = plural(files_, "file", "files") + " in " + plural(groups_, "group", "groups") + ": " +
                       plural(bytesIn_, "byte", "bytes") + " in, " + withCommas(bytesOut_) + " in members";
    // Without input bytes the ratio would divide by zero, so it is left out. 1000 bytes in and 250
    // out give " (25.0%)".
    if (bytesIn_ > 0) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, " (%.1f%%)", 100.0 * double(bytesOut_) / double(bytesIn_));
        text += ratio;
    }
    text += "\n";
    std::size_t stored = asked_ + notSmaller_ + tooLarge_ + unpackable_;
    if (stored > 0) {
        std::string why;
        // Reasons with a zero count are skipped, and the comma goes before all but the first one
        // shown: "2 as --store asks, 1 not smaller packed".
        auto reason = [&why](std::size_t count, const char* what) {
            if (count > 0) why += (why.empty() ? "" : ", ") + withCommas(count) + " " + what;
        };
        reason(asked_, "as --store asks");
        reason(notSmaller_, "not smaller packed");
        reason(tooLarge_, "too large to pack");
        reason(unpackable_, "not packable");
        text += plural(stored, "file", "files") + " stored: " + why + "\n";
    }
    if (shared_ > 0)
        text += plural(shared_, "file shares", "files share") + " the member of an earlier file with the same bytes\n";
    // A map file, when named, takes precedence over `listed`.
    if (mappedNames > 0)
        text += plural(mappedNames, "name", "names") + " mapped to 8.3 names" +
                (nameMapFile.empty() ? std::string(listed ? ", as listed above" : ", the long names kept in the block")
                                     : ", the map in " + nameMapFile) +
                "\n";
    // Sums whole volume sizes, whereas bytesOut_ adds up member sizes.
    std::uint64_t total = 0;
    for (const Volume& volume : volumes_) {
        text += "  " + volume.name + ": " + plural(volume.size, "byte", "bytes") + ", " +
                plural(volume.files, "file", "files") + "\n";
        total += volume.size;
    }
    text += plural(volumes_.size(), "volume", "volumes") + " written, " + plural(total, "byte", "bytes") + "\n";
    // Names too long for the stub's field: what the field holds then.
    std::vector<const Volume*> derived;
    // The path is cut to its file name before the comparison. The pointers stay valid because
    // volumes_ does not change during this call.
    for (const Volume& volume : volumes_)
        if (volume.selfName != common::dosUpper(std::filesystem::path(volume.name).filename().string()))
            derived.push_back(&volume);
    // Several volumes are told by the first and last affected, in the order written; unaffected
    // ones may lie between them.
    if (derived.size() == 1)
        text += "The name of " + common::escapedText(derived[0]->name) +
                " is longer than the 12 characters of its stub's name field, which holds " + derived[0]->selfName +
                " instead: the name that the volume opens only where the host cannot tell it its own path\n";
    else if (!derived.empty())
        text += "The names of " + plural(derived.size(), "volume", "volumes") + " (" +
                common::escapedText(derived.front()->name) + " to " + common::escapedText(derived.back()->name) +
                ") are longer than the 12 characters of their stubs' name field, which holds " +
                derived.front()->selfName + " to " + derived.back()->selfName +
                " instead: the names that the volumes open only where the host cannot tell them their own paths\n";
    return text;
}

std::string nameMapText(const std::vector<pack::NameMapping>& mappings) {
    std::string text;
    // A stored path is printable ASCII already; the host path is escaped so that it
    // reads back byte for byte.
    for (const pack::NameMapping& mapping : mappings)
        text += mapping.storedPath + '\t' + common::escapedReversibly(mapping.hostPath) + '\n';
    return text;
}

pack::BuildStatus writeNameMap(const std::vector<pack::NameMapping>& mappings, const std::filesystem::path& path) {
    std::string text = nameMapText(mappings);
    platform::OutputFile file;
    // Reads file.reason() when called, so it has to run right after the step that failed.
    auto failed = [&] {
        return pack::BuildStatus::failure("cannot write the name map " + pack::quoted(path) + ": " + file.reason());
    };
    if (!file.create(path)) return failed();
    // The commit is tried only once the write has succeeded, and its failure is reported like a
    // failed write.
    if (!file.writeAt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0) || !file.commit())
        return failed();
    return pack::BuildStatus::success();
}

}  // namespace sfx::tool
