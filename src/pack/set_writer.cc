#include "pack/set_writer.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>

#include "common/dos_upper.h"
#include "pack/set_planner.h"
#include "platform/builder_files.h"
#include "volume/volume_layout.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

std::string describeMethod(MemberMethod method) { return method == MemberMethod::Packed ? "packed" : "stored"; }

class SetWriter {
public:
    SetWriter(const Stub& stub, const fs::path& output, std::uint64_t volumeSize, const BuildObserver& observer)
        : stub_(stub), output_(output), volumeSize_(volumeSize), observer_(observer),
          planner_(volumeSize, stub.bytes.size()) {
        startVolume();
    }

    BuildStatus checkRoom() const {
        if (planner_.emptyVolumeSize() <= volumeSize_) return BuildStatus::success();
        return BuildStatus::failure("a volume of " + std::to_string(volumeSize_) + " bytes has no room for any file: " +
                                    "the stub alone takes " + std::to_string(stub_.bytes.size()) + " bytes");
    }

    BuildStatus add(const PlannedGroup& group, const PlannedFile& file, EncodedFile&& encoded, bool packing) {
        // A file with the bytes of one already in this volume shares its member.
        if (std::optional<std::size_t> same = sameMember(file, encoded)) {
            if (planner_.fits(group.groupName, file.fileName, 0)) {
                addRecord(group, file, *same, 0);
                if (observer_.memberReady)
                    observer_.memberReady({group, file, 0, MemberMethod::Shared, files_.size() + 1});
                return BuildStatus::success();
            }
        }
        std::uint64_t hash = encoded.contentHash;
        ChosenMember member = chooseMember(std::move(encoded), packing);
        std::uint64_t size = member.bytes.size();
        if (!planner_.fits(group.groupName, file.fileName, size)) {
            // A file too large for any volume is reported, and the rest planned on, so
            // that one run names every such file.
            SetPlanner empty(volumeSize_, stub_.bytes.size());
            if (!empty.fits(group.groupName, file.fileName, size)) {
                tooLarge_.push_back(tooLarge(group, file, member).message);
                return BuildStatus::success();
            }
            if (BuildStatus closed = closeVolume(); !closed.ok) return closed;
        }
        if (planner_.volumeEmpty())
            if (BuildStatus named = checkName(files_.size() + 1); !named.ok) return named;
        members_.push_back(std::move(member.bytes));
        written_.emplace(hash, Written{members_.size() - 1, &file});
        addRecord(group, file, members_.size() - 1, size);
        if (observer_.memberReady) observer_.memberReady({group, file, size, member.method, files_.size() + 1});
        return BuildStatus::success();
    }

    // Writes the last volume and renames every volume into place.
    BuildStatus finish(std::vector<fs::path>& volumes) {
        if (BuildStatus closed = closeVolume(); !closed.ok) return closed;
        if (!tooLarge_.empty()) {
            std::string message;
            for (const std::string& line : tooLarge_) message += (message.empty() ? "" : "\n") + line;
            return BuildStatus::failure(message);
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            fs::path path = setVolumePath(output_, i + 1);
            if (!files_[i]->commit())
                return BuildStatus::failure("cannot write " + quoted(path) + ": " + files_[i]->reason());
            volumes.push_back(path);
            if (observer_.volumeWritten) observer_.volumeWritten({path, sizes_[i]});
        }
        return BuildStatus::success();
    }

private:
    void startVolume() {
        pending_ = VolumePlan{};
        pending_.groups.push_back({"", {}});  // the top-level group, always there and first
        members_.clear();
        recordMembers_.clear();
        written_.clear();
        planner_.nextVolume();
    }

    void addRecord(const PlannedGroup& group, const PlannedFile& file, std::size_t member, std::uint64_t size) {
        planner_.add(group.groupName, file.fileName, size);
        if (pending_.groups.back().groupName != group.groupName) pending_.groups.push_back({group.groupName, {}});
        pending_.groups.back().files.push_back(file);
        recordMembers_.push_back(member);
    }

    // The member of this volume that holds the bytes of `encoded` already, if any.
    std::optional<std::size_t> sameMember(const PlannedFile& file, const EncodedFile& encoded) {
        auto [first, last] = written_.equal_range(encoded.contentHash);
        for (auto it = first; it != last; ++it) {
            const PlannedFile& other = *it->second.file;
            if (other.size == file.size && readPlannedFile(other, earlier_).ok && earlier_ == encoded.data)
                return it->second.member;
        }
        return std::nullopt;
    }

    BuildStatus tooLarge(const PlannedGroup& group, const PlannedFile& file, const ChosenMember& member) const {
        std::uint64_t size = member.bytes.size();
        SetPlanner empty(volumeSize_, stub_.bytes.size());
        return BuildStatus::failure(
            quoted(file.source) + " (" + group.groupName + file.fileName + ") takes " + std::to_string(size) +
            " bytes " + describeMethod(member.method) + "; a volume holding it takes " +
            std::to_string(empty.volumeSizeWith(group.groupName, file.fileName, size)) +
            " with the stub and the directory, more than the volume size of " + std::to_string(volumeSize_) +
            ". A file never spans volumes: give a larger --volume-size, or leave it out with --exclude");
    }

    // Whether volume `number`'s name fits its stub's field.
    BuildStatus checkName(std::size_t number) const {
        std::vector<std::uint8_t> stubBytes;
        std::string name = common::dosUpper(setVolumePath(output_, number).filename().string());
        if (namedStub(stub_, name, stubBytes).ok) return BuildStatus::success();
        return BuildStatus::failure("volume " + std::to_string(number) + " of the set would be named " + name +
                                    ", longer than the 12 characters of the stub's name field; give -o a " +
                                    "shorter name");
    }

    BuildStatus closeVolume();

    const Stub& stub_;
    const fs::path& output_;
    std::uint64_t volumeSize_;
    const BuildObserver& observer_;
    SetPlanner planner_;
    VolumePlan pending_;
    std::vector<std::vector<std::uint8_t>> members_;  // this volume's, each once
    std::vector<std::size_t> recordMembers_;          // each record's member, in record order
    struct Written {
        std::size_t member;
        const PlannedFile* file;
    };
    std::unordered_multimap<std::uint64_t, Written> written_;  // by the content's hash
    std::vector<std::uint8_t> earlier_;
    std::vector<std::string> tooLarge_;  // the files that fit no volume
    std::vector<std::unique_ptr<platform::OutputFile>> files_;
    std::vector<std::uint64_t> sizes_;
};

BuildStatus SetWriter::closeVolume() {
    // Once a file fits no volume the set fails: the rest is planned, not written.
    if (!tooLarge_.empty()) {
        files_.push_back(nullptr);
        startVolume();
        return BuildStatus::success();
    }
    fs::path path = setVolumePath(output_, files_.size() + 1);
    pending_.selfName = common::dosUpper(path.filename().string());
    if (BuildStatus named = checkName(files_.size() + 1); !named.ok) return named;
    std::vector<std::uint8_t> stubBytes;
    if (BuildStatus named = namedStub(stub_, pending_.selfName, stubBytes); !named.ok) return named;

    // Members group by group in record order, the top-level group's last; a shared
    // member where its first record puts it.
    std::vector<std::size_t> firstRecord(pending_.groups.size(), 0);
    for (std::size_t g = 1; g < pending_.groups.size(); ++g)
        firstRecord[g] = firstRecord[g - 1] + pending_.groups[g - 1].files.size();
    std::uint64_t at = stubBytes.size() + directorySizeOf(pending_);
    constexpr std::uint32_t UNPLACED = 0;  // no member lies at offset 0: the stub does
    std::vector<std::uint32_t> memberOffsets(members_.size(), UNPLACED);
    std::vector<std::uint32_t> offsets(recordMembers_.size(), 0);
    std::vector<std::size_t> order;
    for (std::size_t g : memberGroupOrder(pending_))
        for (std::size_t f = 0; f < pending_.groups[g].files.size(); ++f) {
            std::size_t member = recordMembers_[firstRecord[g] + f];
            if (memberOffsets[member] == UNPLACED) {
                memberOffsets[member] = static_cast<std::uint32_t>(at);
                at += members_[member].size();
                order.push_back(member);
            }
            offsets[firstRecord[g] + f] = memberOffsets[member];
        }
    std::vector<std::uint8_t> directory = buildDirectory(pending_, offsets);

    auto file = std::make_unique<platform::OutputFile>();
    if (!file->create(path))
        return BuildStatus::failure("cannot create a file beside " + quoted(path) + ": " + file->reason());
    std::uint64_t offset = 0;
    auto put = [&](std::span<const std::uint8_t> bytes) {
        bool written = file->writeAt(bytes, offset);
        offset += bytes.size();
        return written;
    };
    bool written = put(stubBytes) && put(directory);
    for (std::size_t i = 0; written && i < order.size(); ++i) written = put(members_[order[i]]);
    written = written && put(volume::trailerBytes(static_cast<std::uint32_t>(stubBytes.size())));
    if (!written || !file->makeExecutable() || !file->close())
        return BuildStatus::failure("cannot write " + quoted(path) + ": " + file->reason());
    files_.push_back(std::move(file));
    sizes_.push_back(offset);
    startVolume();
    return BuildStatus::success();
}

}  // namespace

BuildStatus writeSet(const Stub& stub, const VolumePlan& tree, const fs::path& output, std::uint64_t volumeSize,
                     const PackingOptions& packing, const BuildObserver& observer, std::vector<fs::path>& volumes) {
    SetWriter writer(stub, output, volumeSize, observer);
    if (BuildStatus room = writer.checkRoom(); !room.ok) return room;
    std::vector<const PlannedFile*> files;
    std::vector<const PlannedGroup*> groups;
    for (const PlannedGroup& group : tree.groups)
        for (const PlannedFile& file : group.files) {
            files.push_back(&file);
            groups.push_back(&group);
        }
    MemberPipeline pipeline(files, readPlannedFile, packing.encoder, packing.threads, PIPELINE_BYTES, packing.spare);
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (observer.fileStarted) observer.fileStarted(*groups[k], *files[k]);
        EncodedFile encoded = pipeline.take(k);
        if (!encoded.status.ok) return encoded.status;
        if (BuildStatus added = writer.add(*groups[k], *files[k], std::move(encoded), bool(packing.encoder)); !added.ok)
            return added;
    }
    return writer.finish(volumes);
}

}  // namespace sfx::pack
