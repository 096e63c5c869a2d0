#include "pack/set_writer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>

#include "common/dos_upper.h"
#include "pack/extension_writer.h"
#include "pack/self_name_writer.h"
#include "pack/set_planner.h"
#include "platform/builder_files.h"
#include "unpack/member_format.h"
#include "volume/self_name_field.h"
#include "volume/volume_layout.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

// The characters of a stub's name field, less its closing NUL.
constexpr std::size_t SELF_NAME_LENGTH = volume::SELF_NAME_FIELD_SIZE - 1;

std::string describeMethod(MemberMethod method) { return method == MemberMethod::Packed ? "packed" : "stored"; }

class SetWriter {
public:
    SetWriter(const Stub& stub, const VolumePlan& tree, const fs::path& output, std::uint64_t volumeSize,
              const MemberEncoder& encoder, const BuildObserver& observer)
        : stub_(stub), tree_(tree), output_(output), volumeSize_(volumeSize), encoder_(encoder), observer_(observer),
          planner_(volumeSize, stub.bytes.size(), blockOverhead()) {
        startVolume();
    }

    BuildStatus checkRoom() const {
        if (planner_.emptyVolumeSize() + extrasBytes() <= volumeSize_) return BuildStatus::success();
        if (planner_.emptyVolumeSize() <= volumeSize_)
            return BuildStatus::failure("a volume of " + std::to_string(volumeSize_) + " bytes has no room for the " +
                                        std::to_string(tree_.extras.size()) +
                                        " links and empty directories that the first volume's block holds, " +
                                        std::to_string(extrasBytes()) + " bytes before packing");
        return BuildStatus::failure("a volume of " + std::to_string(volumeSize_) + " bytes has no room for any file: " +
                                    "the stub alone takes " + std::to_string(stub_.bytes.size()) + " bytes");
    }

    // The most volumes that the set can take, counted before anything is packed: the
    // files planned in order as if each were stored, the largest its member can be.
    // Smaller members never end a volume sooner (each volume of the real set ends at
    // the same file as here or later), so the set takes at most this many.
    std::size_t volumesAtMost() const {
        SetPlanner planner(volumeSize_, stub_.bytes.size(), blockOverhead());
        std::vector<bool> listed;
        auto next = [&] {
            planner.nextVolume();
            listed.assign(tree_.directories.size(), false);
            if (tree_.extensions && !listed.empty()) listed[0] = true;
        };
        next();
        planner.reserve(extrasBytes());
        std::size_t volumes = 1;
        for (const PlannedGroup& group : tree_.groups)
            for (const PlannedFile& file : group.files) {
                const std::uint64_t size = unpack::STORED_HEADER_SIZE + file.size;
                if (!planner.fits(group.groupName, file.fileName, size, blockBytesWith(group, file, listed))) {
                    next();
                    ++volumes;
                    // Too large stored, it may fit packed: a volume of its own.
                    if (!planner.fits(group.groupName, file.fileName, size, blockBytesWith(group, file, listed))) {
                        next();
                        ++volumes;
                        continue;
                    }
                }
                planner.add(group.groupName, file.fileName, size, blockBytesWith(group, file, listed));
                for (std::size_t d : group.directories) listed[d] = true;
            }
        return volumes;
    }

    // Whether every volume that the set may take has a name its stub's field can hold;
    // the names grow with the number, so the last tells.
    BuildStatus checkNames() const {
        const std::size_t most = volumesAtMost();
        if (checkName(most).ok) return BuildStatus::success();
        const fs::path last = setVolumePath(output_, most);
        const std::size_t room = SELF_NAME_LENGTH - std::min(SELF_NAME_LENGTH, last.filename().string().size() -
                                                                                   output_.stem().string().size());
        return BuildStatus::failure(
            "the set may take up to " + std::to_string(most) + " volumes of " + std::to_string(volumeSize_) +
            " bytes (counted before packing, as if every file were stored), and volume " + std::to_string(most) +
            " would be named " + common::dosUpper(last.filename().string()) + ", longer than the " +
            std::to_string(SELF_NAME_LENGTH) + " characters of the stub's name field; " +
            (room > 0 ? "give -o a name of at most " + std::to_string(room) + " characters before its extension"
                      : "give -o a shorter extension") +
            ", or a larger --volume-size");
    }

    BuildStatus add(const PlannedGroup& group, const PlannedFile& file, EncodedFile&& encoded, bool packing) {
        // A file with the bytes of one already in this volume shares its member.
        if (std::optional<std::size_t> same = sameMember(file, encoded)) {
            if (planner_.fits(group.groupName, file.fileName, 0, blockBytesOf(group, file))) {
                addRecord(group, file, *same, 0, encoded);
                if (observer_.memberReady)
                    observer_.memberReady({group, file, 0, MemberMethod::Shared, files_.size() + 1});
                return BuildStatus::success();
            }
        }
        std::uint64_t hash = encoded.contentHash;
        const std::uint32_t unpackedSize = static_cast<std::uint32_t>(encoded.unpackedSize());
        const std::uint32_t checksum = encoded.checksum;
        ChosenMember member = chooseMember(std::move(encoded), packing);
        std::uint64_t size = member.size();
        if (!planner_.fits(group.groupName, file.fileName, size, blockBytesOf(group, file))) {
            // A file too large for any volume is reported, and the rest planned on, so
            // that one run names every such file.
            SetPlanner empty(volumeSize_, stub_.bytes.size(), blockOverhead());
            if (!empty.fits(group.groupName, file.fileName, size, emptyBlockBytesOf(group, file))) {
                tooLarge_.push_back(tooLarge(group, file, member).message);
                return BuildStatus::success();
            }
            if (BuildStatus closed = closeVolume(); !closed.ok) return closed;
        }
        if (planner_.volumeEmpty())
            if (BuildStatus named = checkName(files_.size() + 1); !named.ok) return named;
        const MemberMethod method = member.method;
        // Held until the volume is written: no more than its own bytes.
        member.bytes.shrink_to_fit();
        members_.push_back({std::move(member), &file});
        written_.emplace(hash, Written{members_.size() - 1, &file});
        addRecord(group, file, members_.size() - 1, size, unpackedSize, checksum);
        if (observer_.memberReady) observer_.memberReady({group, file, size, method, files_.size() + 1});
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
        if (BuildStatus identified = identifyVolumes(); !identified.ok) return identified;
        // The set stands whole or not at all: a failed rename, or a signal, part way
        // through removes the volumes already in place.
        platform::CommittedTogether together(files_.size());
        for (std::size_t i = 0; i < files_.size(); ++i) {
            fs::path path = setVolumePath(output_, i + 1);
            if (!together.commit(*files_[i], path))
                return BuildStatus::failure("cannot write " + quoted(path) + ": " + files_[i]->reason());
            volumes.push_back(path);
            if (observer_.volumeWritten) observer_.volumeWritten({path, sizes_[i], selfNames_[i]});
        }
        together.keep();
        return BuildStatus::success();
    }

private:
    void startVolume() {
        pending_ = VolumePlan{};
        pending_.extensions = tree_.extensions;
        // The top-level group, always there and first.
        pending_.groups.push_back({"", {}, tree_.groups.empty() ? std::vector<std::size_t>{} : tree_.groups[0].directories});
        members_.clear();
        recordMembers_.clear();
        recordSizes_.clear();
        recordChecksums_.clear();
        written_.clear();
        planner_.nextVolume();
        directoryListed_.assign(tree_.directories.size(), false);
        if (!tree_.extensions) return;
        if (!directoryListed_.empty()) directoryListed_[0] = true;  // the root's entry is in every block
        // The first volume's block holds the links and empty directories.
        if (files_.empty()) planner_.reserve(extrasBytes());
    }

    // What every block takes: its member header, the footer, the payload's counts and
    // the root's entry; all stored, the most it can take.
    std::uint64_t blockOverhead() const {
        if (!tree_.extensions) return 0;
        std::uint64_t root = tree_.directories.empty() ? 0 : entryPayloadBytes(tree_.directories[0]);
        return blockBound(volume::PAYLOAD_HEADER_SIZE + root);
    }
    std::uint64_t extrasBytes() const {
        std::uint64_t bytes = 0;
        if (tree_.extensions)
            for (const volume::TreeEntry& entry : tree_.extras) bytes += entryPayloadBytes(entry);
        return bytes;
    }
    // What a file's record adds to this volume's block: its own and those of its
    // group's directories that the block does not list yet.
    std::uint64_t blockBytesOf(const PlannedGroup& group, const PlannedFile& file) const {
        return blockBytesWith(group, file, directoryListed_);
    }
    std::uint64_t blockBytesWith(const PlannedGroup& group, const PlannedFile& file,
                                 const std::vector<bool>& listed) const {
        if (!tree_.extensions) return 0;
        std::uint64_t bytes = recordPayloadBytes(file.metadata.hostPath);
        for (std::size_t d : group.directories)
            if (!listed[d]) bytes += entryPayloadBytes(tree_.directories[d]);
        return bytes;
    }
    // The same in an empty volume, not the first.
    std::uint64_t emptyBlockBytesOf(const PlannedGroup& group, const PlannedFile& file) const {
        if (!tree_.extensions) return 0;
        std::uint64_t bytes = recordPayloadBytes(file.metadata.hostPath);
        for (std::size_t k = 1; k < group.directories.size(); ++k)
            bytes += entryPayloadBytes(tree_.directories[group.directories[k]]);
        return bytes;
    }

    void addRecord(const PlannedGroup& group, const PlannedFile& file, std::size_t member, std::uint64_t size,
                   const EncodedFile& encoded) {
        addRecord(group, file, member, size, static_cast<std::uint32_t>(encoded.unpackedSize()), encoded.checksum);
    }
    void addRecord(const PlannedGroup& group, const PlannedFile& file, std::size_t member, std::uint64_t size,
                   std::uint32_t unpackedSize, std::uint32_t checksum) {
        planner_.add(group.groupName, file.fileName, size, blockBytesOf(group, file));
        for (std::size_t d : group.directories) directoryListed_[d] = true;
        if (pending_.groups.back().groupName != group.groupName)
            pending_.groups.push_back({group.groupName, {}, group.directories});
        pending_.groups.back().files.push_back(file);
        recordMembers_.push_back(member);
        recordSizes_.push_back(unpackedSize);
        recordChecksums_.push_back(checksum);
    }

    // Once every volume is whole: the set's id and count in every footer.
    BuildStatus identifyVolumes() {
        if (!tree_.extensions) return BuildStatus::success();
        SetIdentity identity{setIdOf(identifying_), 1, static_cast<std::uint16_t>(files_.size()), setFiles_};
        for (std::size_t i = 0; i < files_.size(); ++i) {
            identity.number = static_cast<std::uint16_t>(i + 1);
            setFooterIdentity(footers_[i], identity);
            if (!files_[i]->reopen() || !files_[i]->writeAt(footers_[i], footerOffsets_[i]) || !files_[i]->close())
                return BuildStatus::failure("cannot write " + quoted(setVolumePath(output_, i + 1)) + ": " +
                                            files_[i]->reason());
        }
        return BuildStatus::success();
    }

    // The member of this volume that holds the bytes of `encoded` already, if any.
    std::optional<std::size_t> sameMember(const PlannedFile& file, const EncodedFile& encoded) {
        auto [first, last] = written_.equal_range(encoded.contentHash);
        for (auto it = first; it != last; ++it) {
            const PlannedFile& other = *it->second.file;
            if (other.size != file.size) continue;
            const std::optional<StreamedScan>& otherScan = members_[it->second.member].chosen.streamed;
            if (encoded.streamed ? sameStreamedFiles(other, *otherScan, file, *encoded.streamed)
                                 : readPlannedFile(other, earlier_).ok && earlier_ == encoded.data)
                return it->second.member;
        }
        return std::nullopt;
    }

    BuildStatus tooLarge(const PlannedGroup& group, const PlannedFile& file, const ChosenMember& member) const {
        std::uint64_t size = member.size();
        SetPlanner empty(volumeSize_, stub_.bytes.size(), blockOverhead());
        return BuildStatus::failure(
            quoted(file.source) + " (" + group.groupName + file.fileName + ") takes " + std::to_string(size) +
            " bytes " + describeMethod(member.method) + "; a volume holding it takes " +
            std::to_string(empty.volumeSizeWith(group.groupName, file.fileName, size)) +
            " with the stub and the directory, more than the volume size of " + std::to_string(volumeSize_) +
            ". A file never spans volumes: give a larger --volume-size, or leave it out with --exclude");
    }

    // What volume `number`'s stub's name field holds, where its name can be held there.
    BuildStatus selfName(std::size_t number, std::string& name) const {
        const std::string fileName = setVolumePath(output_, number).filename().string();
        if (std::optional<std::string> held = selfNameFor(fileName, number, stub_.findsItself)) {
            name = *held;
            return BuildStatus::success();
        }
        return BuildStatus::failure("volume " + std::to_string(number) + " of the set would be named " +
                                    common::dosUpper(fileName) +
                                    ", longer than the 12 characters of the stub's name field; give -o a " +
                                    "shorter name");
    }
    BuildStatus checkName(std::size_t number) const {
        std::string name;
        return selfName(number, name);
    }

    BuildStatus closeVolume();

    const Stub& stub_;
    const VolumePlan& tree_;
    const fs::path& output_;
    std::uint64_t volumeSize_;
    const MemberEncoder& encoder_;
    const BuildObserver& observer_;
    SetPlanner planner_;
    VolumePlan pending_;
    struct HeldMember {
        ChosenMember chosen;
        const PlannedFile* file;  // a streamed member's, copied as the volume is written
    };
    std::vector<HeldMember> members_;  // this volume's, each once
    std::vector<std::size_t> recordMembers_;          // each record's member, in record order
    std::vector<std::uint32_t> recordSizes_, recordChecksums_;  // for the extension block
    std::vector<bool> directoryListed_;  // the tree's directories that this volume's block lists
    // Of the volumes written: what the set's id is derived from, and each footer and
    // where it lies, to be given the id at the end.
    std::vector<std::vector<std::uint8_t>> identifying_;
    std::vector<std::vector<std::uint8_t>> footers_;
    std::vector<std::uint64_t> footerOffsets_;
    std::uint32_t setFiles_ = 0;
    struct Written {
        std::size_t member;
        const PlannedFile* file;
    };
    std::unordered_multimap<std::uint64_t, Written> written_;  // by the content's hash
    std::vector<std::uint8_t> earlier_;
    std::vector<std::string> tooLarge_;  // the files that fit no volume
    std::vector<std::unique_ptr<platform::OutputFile>> files_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::string> selfNames_;
};

BuildStatus SetWriter::closeVolume() {
    // Once a file fits no volume the set fails: the rest is planned, not written.
    if (!tooLarge_.empty()) {
        files_.push_back(nullptr);
        startVolume();
        return BuildStatus::success();
    }
    fs::path path = setVolumePath(output_, files_.size() + 1);
    if (BuildStatus named = selfName(files_.size() + 1, pending_.selfName); !named.ok) return named;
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
                at += members_[member].chosen.size();
                order.push_back(member);
            }
            offsets[firstRecord[g] + f] = memberOffsets[member];
        }
    std::vector<std::uint8_t> directory = buildDirectory(pending_, offsets);
    std::vector<std::uint8_t> block;
    if (tree_.extensions) {
        pending_.directories = tree_.directories;
        pending_.extras = tree_.extras;
        std::vector<std::uint8_t> payload =
            serializePayload(blockContentsOf(pending_, recordSizes_, recordChecksums_, files_.empty()));
        block = buildBlock(payload, encoder_, directory, static_cast<std::uint32_t>(stubBytes.size()), SetIdentity{});
        std::vector<std::uint8_t> identifying = directory;
        identifying.insert(identifying.end(), payload.begin(), payload.end());
        identifying_.push_back(std::move(identifying));
        footers_.emplace_back(block.end() - volume::BLOCK_FOOTER_SIZE, block.end());
        footerOffsets_.push_back(at + block.size() - volume::BLOCK_FOOTER_SIZE);
        setFiles_ += static_cast<std::uint32_t>(recordMembers_.size());
    }

    auto file = std::make_unique<platform::OutputFile>();
    if (!file->create(path))
        return BuildStatus::failure("cannot create a file beside " + quoted(path) + ": " + file->reason());
    std::uint64_t offset = 0;
    auto put = [&](std::span<const std::uint8_t> bytes) {
        bool written = file->writeAt(bytes, offset);
        offset += bytes.size();
        return written;
    };
    auto writeFailed = [&] { return BuildStatus::failure("cannot write " + quoted(path) + ": " + file->reason()); };
    if (!put(stubBytes) || !put(directory)) return writeFailed();
    for (std::size_t member : order) {
        const HeldMember& held = members_[member];
        if (!put(held.chosen.bytes)) return writeFailed();
        if (!held.chosen.streamed) continue;
        auto copy = [&](std::span<const std::uint8_t> bytes) {
            return put(bytes) ? BuildStatus::success() : writeFailed();
        };
        BuildStatus copied = copyStreamedFile(*held.file, *held.chosen.streamed, copy);
        if (!copied.ok) return copied;
    }
    if (!put(block) || !put(volume::trailerBytes(static_cast<std::uint32_t>(stubBytes.size()))) ||
        !file->makeExecutable() || !file->close())
        return writeFailed();
    files_.push_back(std::move(file));
    sizes_.push_back(offset);
    selfNames_.push_back(pending_.selfName);
    startVolume();
    return BuildStatus::success();
}

}  // namespace

BuildStatus writeSet(const Stub& stub, const VolumePlan& tree, const fs::path& output, std::uint64_t volumeSize,
                     const PackingOptions& packing, const BuildObserver& observer, std::vector<fs::path>& volumes) {
    SetWriter writer(stub, tree, output, volumeSize, packing.encoder, observer);
    if (BuildStatus room = writer.checkRoom(); !room.ok) return room;
    if (BuildStatus named = writer.checkNames(); !named.ok) return named;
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
