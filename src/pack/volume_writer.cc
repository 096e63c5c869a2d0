/*
 * Builds one volume front to back, then returns to fill in its directory, because a member's
 * offset is known only once the members before it are written. The plan's sizes fix the
 * directory's length first, so zeros of that length hold its place behind the stub while members,
 * the optional extension block and the trailer follow. Two orders run side by side: records in
 * plan order, members with the top-level group last, and the offsets, sizes and checksums are
 * indexed by record. Any failure returns before the commit, which alone gives the output its final
 * name.
 */
#include "pack/volume_writer.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "common/byte_order.h"
#include "pack/extension_writer.h"
#include "pack/packed_member.h"
#include "pack/stored_member.h"
#include "platform/builder_files.h"
#include "unpack/crc16.h"
#include "volume/volume_layout.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t WRITE_BUFFER_SIZE = 1 << 20;

void appendName(std::vector<std::uint8_t>& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// Sequential output with one sticky failure, and an offset that counts what was put.
class VolumeFile {
public:
    // Reserved once: put never lets the buffer grow past WRITE_BUFFER_SIZE, so it is not
    // reallocated.
    explicit VolumeFile(platform::OutputFile& file) : file_(file) { buffer_.reserve(WRITE_BUFFER_SIZE); }

    std::uint64_t offset() const { return offset_; }

    // With 1,000,000 bytes buffered and 100,000 to come, the sum passes 1,048,576, so the old
    // bytes are flushed and the new ones buffered.
    bool put(std::span<const std::uint8_t> bytes) {
        offset_ += bytes.size();
        if (buffer_.size() + bytes.size() > WRITE_BUFFER_SIZE && !flush()) return false;
        // The buffer is empty here, since anything in it would have passed the limit above and
        // been flushed; written_ is therefore where these bytes belong.
        if (bytes.size() >= WRITE_BUFFER_SIZE) return writeAt(bytes, written_);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return ok_;
    }

    // The patch of the directory relies on this coming first: in a small volume the placeholder is
    // still buffered, and flushed later its zeros would cover the directory.
    bool flush() {
        if (!buffer_.empty()) writeAt(buffer_, written_);
        buffer_.clear();
        return ok_;
    }

    // The directory, once its member offsets are known.
    bool patch(std::span<const std::uint8_t> bytes, std::uint64_t at) { return flush() && writeAt(bytes, at); }

    bool ok() const { return ok_; }

private:
    // written_ is the furthest end reached, so a patch further forward in the file does not move
    // the place where the next flush goes. After one failure nothing more is written.
    bool writeAt(std::span<const std::uint8_t> bytes, std::uint64_t at) {
        if (ok_) ok_ = file_.writeAt(bytes, at);
        if (ok_ && at + bytes.size() > written_) written_ = at + bytes.size();
        return ok_;
    }

    platform::OutputFile& file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t offset_ = 0;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

// Writes the members and the trailer behind the stub and the directory's placeholder,
// then the directory itself.
BuildStatus writeContents(platform::OutputFile& file, std::span<const std::uint8_t> stub, const VolumePlan& plan,
                          std::uint64_t directorySize, const PackingOptions& packing, const BuildObserver& observer,
                          const std::string& cannotWrite, std::uint64_t& volumeSize) {
    VolumeFile out(file);
    auto writeFailed = [&] { return BuildStatus::failure(cannotWrite + ": " + file.reason()); };
    std::vector<std::uint8_t> placeholder(directorySize, 0);
    if (!out.put(stub) || !out.put(placeholder)) return writeFailed();

    // Record order, group by group; the top-level group's members come last.
    std::vector<std::size_t> firstRecord(plan.groups.size(), 0);
    // Groups of 2, 3 and 1 files start at records 0, 2 and 5. Written in group order 1, 2, 0,
    // their files have recordOf 2, 3, 4, 5, 0, 1.
    std::size_t records = 0;
    for (std::size_t g = 0; g < plan.groups.size(); ++g) {
        firstRecord[g] = records;
        records += plan.groups[g].files.size();
    }
    std::vector<std::uint32_t> offsets(records, 0);
    std::vector<std::uint32_t> sizes(records, 0), checksums(records, 0);  // for the extension block
    std::vector<const PlannedFile*> files;
    std::vector<std::size_t> recordOf;  // in write order
    std::vector<const PlannedGroup*> groupOf;
    for (std::size_t g : memberGroupOrder(plan)) {
        for (std::size_t f = 0; f < plan.groups[g].files.size(); ++f) {
            files.push_back(&plan.groups[g].files[f]);
            recordOf.push_back(firstRecord[g] + f);
            groupOf.push_back(&plan.groups[g]);
        }
    }

    // The members written, by their file's content hash: a later file with the same
    // bytes shares the member, so a tree of repeated files holds each content once.
    struct Written {
        // An index into files, so in write order, not a record number.
        std::size_t file;
        std::uint32_t offset;
        std::optional<StreamedScan> streamed;
    };
    // A multimap, because different contents may have the same hash; each then keeps an entry of
    // its own.
    std::unordered_multimap<std::uint64_t, Written> written;
    std::vector<std::uint8_t> earlier;
    MemberPipeline pipeline(files, readPlannedFile, packing.encoder, packing.threads, PIPELINE_BYTES, packing.spare);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const PlannedFile& file = *files[k];
        if (observer.fileStarted) observer.fileStarted(*groupOf[k], file);
        EncodedFile encoded = pipeline.take(k);
        if (!encoded.status.ok) return encoded.status;
        const std::uint64_t unpackedSize = encoded.unpackedSize();
        // Size and checksum are noted before the search for an equal file, since a shared file
        // needs them in its record's place too.
        sizes[recordOf[k]] = static_cast<std::uint32_t>(unpackedSize);
        checksums[recordOf[k]] = encoded.checksum;
        auto [first, last] = written.equal_range(encoded.contentHash);
        // An equal hash only proposes a candidate; the size and then the contents decide. The
        // streamed branch needs the earlier entry to be streamed as well, as its scan is
        // dereferenced.
        auto same = std::find_if(first, last, [&](const auto& entry) {
            const PlannedFile& other = *files[entry.second.file];
            if (other.size != unpackedSize) return false;
            if (encoded.streamed) return sameStreamedFiles(other, *entry.second.streamed, file, *encoded.streamed);
            // The earlier file's bytes were moved into its member, so they are read again from the
            // source. If that fails, the files count as different and this one gets its own
            // member.
            return readPlannedFile(other, earlier).ok && earlier == encoded.data;
        });
        if (same != last) {
            offsets[recordOf[k]] = same->second.offset;
            if (observer.memberReady) observer.memberReady({*groupOf[k], file, 0, MemberMethod::Shared, 1});
            continue;
        }
        // Only the start of a member must fit in 32 bits, so the last one may run past 4 GiB. A
        // shared file never gets here, as it takes an offset that already fitted.
        if (out.offset() > 0xFFFFFFFF)
            return BuildStatus::failure("the volume would grow past 4 GiB before " + groupOf[k]->groupName +
                                        file.fileName + "; its member offset would not fit");
        std::uint32_t offset = static_cast<std::uint32_t>(out.offset());
        offsets[recordOf[k]] = offset;
        // Entered before chooseMember, which takes encoded over and may move its contents out.
        written.emplace(encoded.contentHash, Written{k, offset, encoded.streamed});
        ChosenMember member = chooseMember(std::move(encoded), bool(packing.encoder));
        if (!out.put(member.bytes)) return writeFailed();
        // For a streamed file the bytes just put were the header alone; its contents must follow
        // at once, before anything else is put.
        if (member.streamed) {
            BuildStatus copied = copyStreamedFile(file, *member.streamed, [&](std::span<const std::uint8_t> block) {
                return out.put(block) ? BuildStatus::success() : writeFailed();
            });
            if (!copied.ok) return copied;
        }
        if (observer.memberReady) observer.memberReady({*groupOf[k], file, member.size(), member.method, 1});
    }
    auto trailer = volume::trailerBytes(static_cast<std::uint32_t>(stub.size()));
    // Every record has its offset by now, shared ones included.
    std::vector<std::uint8_t> directory = buildDirectory(plan, offsets);
    if (plan.extensions) {
        // Behind the last member, where nothing points: the stubs never read it.
        std::vector<std::uint8_t> payload = serializePayload(blockContentsOf(plan, sizes, checksums, true));
        // The id is taken over the directory and the payload as serialized, before buildBlock gets
        // the encoder. This volume counts as a set of one.
        std::vector<std::uint8_t> identified = directory;
        identified.insert(identified.end(), payload.begin(), payload.end());
        SetIdentity identity{setIdOf(std::span(&identified, 1)), 1, 1, static_cast<std::uint32_t>(records)};
        std::vector<std::uint8_t> block =
            buildBlock(payload, packing.encoder, directory, static_cast<std::uint32_t>(stub.size()), identity);
        if (!out.put(block)) return writeFailed();
    }
    // The trailer must be put before the patch, whose flush is the last one: bytes put later would
    // stay in the buffer.
    if (!out.put(trailer) || !out.patch(directory, stub.size())) return writeFailed();
    // A patch does not advance offset(), so this is the whole volume's length.
    volumeSize = out.offset();
    return BuildStatus::success();
}

}  // namespace

ChosenMember chooseMember(EncodedFile&& file, bool packing) {
    const std::uint64_t size = file.unpackedSize();
    // The packed member must be strictly smaller, its own header counted; on a tie the file is
    // stored.
    if (file.member && file.member->size() < unpack::STORED_HEADER_SIZE + size)
        return {std::move(*file.member), MemberMethod::Packed, {}};
    // The order of the tests matters: a member that exists but lost on size is reported as such
    // before the file's size is looked at.
    MemberMethod method = !packing                 ? MemberMethod::Stored
                          : file.member            ? MemberMethod::StoredNotSmaller
                          : size > MAX_PACKED_DATA ? MemberMethod::StoredTooLarge
                                                   : MemberMethod::StoredUnpackable;
    auto header = storedMemberHeader(static_cast<std::uint32_t>(size));
    if (file.streamed) return {std::vector<std::uint8_t>(header.begin(), header.end()), method, file.streamed};
    std::vector<std::uint8_t>& data = file.data;
    // The header goes in front within the file's own vector, which then becomes the member.
    data.insert(data.begin(), header.begin(), header.end());
    return {std::move(data), method, {}};
}

// Three groups give 1, 2, 0 and a single group gives 0. With no groups the loop does not run, so
// nothing is divided by zero.
std::vector<std::size_t> memberGroupOrder(const VolumePlan& plan) {
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i <= plan.groups.size(); ++i) order.push_back(i % plan.groups.size());
    return order;
}

// Must agree byte for byte with what buildDirectory appends, or the directory would not fit its
// placeholder. Summed in 64 bits so that the limit check sees the true size.
std::uint64_t directorySizeOf(const VolumePlan& plan) {
    std::uint64_t size = volume::DIRECTORY_HEADER_SIZE;
    for (const PlannedGroup& group : plan.groups) {
        size += volume::emptyGroupSize(group.groupName.size());
        for (const PlannedFile& file : group.files) size += volume::recordSize(file.fileName.size());
    }
    return size;
}

std::vector<std::uint8_t> buildDirectory(const VolumePlan& plan, std::span<const std::uint32_t> memberOffsets) {
    using volume::DIRECTORY_HEADER_SIZE;
    // The header once the body is there: its CRC covers the body.
    std::vector<std::uint8_t> directory(DIRECTORY_HEADER_SIZE, 0);
    // Runs on across the groups, so memberOffsets must be in record order, not in the order of
    // writing.
    std::size_t record = 0;
    for (const PlannedGroup& group : plan.groups) {
        std::size_t start = directory.size();
        common::appendBe16(directory, 0);  // nextGroupOffset, once the group's end is known
        appendName(directory, group.groupName);
        for (const PlannedFile& file : group.files) {
            appendName(directory, file.fileName);
            common::appendBe32(directory, memberOffsets[record++]);
        }
        // A zero where the next file name would start ends the group. A file "A.TXT" takes 5 + 1 +
        // 4 = 10 bytes before it.
        directory.push_back(0);
        // Counted from the directory's start, header included, so the last group's value is the
        // directory's size. The cast relies on writeVolume having refused anything above 65535.
        common::writeBe16(directory, start, static_cast<std::uint16_t>(directory.size()));
    }
    std::uint16_t crc = unpack::updateCrc16(0, directory.data() + DIRECTORY_HEADER_SIZE,
                                            directory.size() - DIRECTORY_HEADER_SIZE);
    volume::writeDirectoryHeader(directory, static_cast<std::uint16_t>(directorySizeOf(plan)), crc);
    return directory;
}

BuildStatus writeVolume(const Stub& stub, const VolumePlan& plan, const fs::path& output,
                        const PackingOptions& packing, const BuildObserver& observer) {
    // The size and the stub's name are settled before the output is created, so a plan that fails
    // here touches no file.
    std::uint64_t directorySize = directorySizeOf(plan);
    if (directorySize > MAX_DIRECTORY_SIZE)
        return BuildStatus::failure("the directory would take " + std::to_string(directorySize) +
                                    " bytes, more than the 65535 a volume's directory holds; "
                                    "--volume-size SIZE writes a set of volumes instead");
    std::vector<std::uint8_t> stubBytes;
    if (BuildStatus named = namedStub(stub, plan.selfName, stubBytes); !named.ok) return named;

    // Removes its temporary when destroyed uncommitted, which cleans up after each early return
    // below.
    platform::OutputFile file;
    if (!file.create(output))
        return BuildStatus::failure("cannot create a file beside " + quoted(output) + ": " + file.reason());
    std::string cannotWrite = "cannot write " + quoted(output);
    std::uint64_t size = 0;
    if (BuildStatus written = writeContents(file, stubBytes, plan, directorySize, packing, observer, cannotWrite, size);
        !written.ok)
        return written;
    // Done before the commit, so that the volume is already executable when it appears under its
    // final name.
    if (!file.makeExecutable())
        return BuildStatus::failure("cannot make " + quoted(output) + " executable: " + file.reason());
    if (!file.commit()) return BuildStatus::failure(cannotWrite + ": " + file.reason());
    if (observer.volumeWritten) observer.volumeWritten({output, size, plan.selfName});
    return BuildStatus::success();
}

BuildStatus writeVolume(std::span<const std::uint8_t> stub, const VolumePlan& plan, const fs::path& output,
                        const MemberEncoder& encoder, unsigned threads) {
    Stub host;
    if (BuildStatus found = hostStub(std::vector<std::uint8_t>(stub.begin(), stub.end()), host); !found.ok)
        return found;
    return writeVolume(host, plan, output, PackingOptions{encoder, threads, nullptr});
}

}  // namespace sfx::pack
