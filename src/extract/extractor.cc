#include "extract/extractor.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "common/crc32c.h"
#include "extract/file_tree.h"
#include "extract/pattern.h"
#include "extract/tree_restore.h"
#include "platform/extract_files.h"
#include "reader/directory_listing.h"
#include "reader/display_name.h"
#include "reader/extension_block.h"
#include "reader/member_unpack.h"
#include "reader/output_name.h"
#include "reader/work_pool.h"

namespace sfx::extract {
namespace {

namespace fs = std::filesystem;

struct Job {
    std::size_t volume;  // index into the opened volumes
    std::uint32_t memberOffset;
    reader::MemberAt member;
    std::vector<std::string> components;  // of the output path
    // The extension block's record: the checksum to meet, and unless --dos-names the
    // mode and mtime to keep.
    std::optional<volume::RecordMetadata> metadata;
    bool restore = false;
    std::size_t linkOf = SIZE_MAX;  // the file whose hard link this is, written instead of this one
};

class FileSink : public reader::MemberSink {
public:
    FileSink(TreeFile& file, Progress& progress) : file_(file), progress_(progress) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        if (!file_.write(bytes)) return false;
        checksum = common::updateCrc32c(checksum, bytes.data(), bytes.size());
        written += bytes.size();
        progress_.bytesDone += bytes.size();
        return true;
    }
    std::uint64_t written = 0;
    std::uint32_t checksum = 0;  // CRC-32C of what was written

private:
    TreeFile& file_;
    Progress& progress_;
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// True when the write failed for want of space.
bool extractOne(const Job& job, const reader::VolumeFile& volume, OutputTree& output, const ExtractRequest& request,
                FileResult& result, reader::Worker& worker, Progress& progress) {
    if (job.member.status != reader::MemberStatus::Ok) {
        result.outcome = Outcome::Damaged;
        result.reason = std::string("damaged: ") + reader::describeStatus(job.member.status);
        return false;
    }
    const std::unique_ptr<TreeFile> file = output.place(job.components, result.reason);
    if (!file) return false;
    if (!request.overwrite && file->exists()) {
        result.outcome = Outcome::Kept;
        result.reason = "it exists; --overwrite replaces it";
        return false;
    }
    // Made with its own permission bits, the umask taking what it takes, so that only
    // tar's -p, which keeps them whole, sets them again.
    if (!file->create(job.restore ? job.metadata->mode & 0777 : 0666, result.reason)) return false;
    FileSink sink(*file, progress);
    const unpack::UnpackStatus status =
        reader::unpackFromVolume(volume, job.memberOffset, sink, worker.work, job.member.end(), &worker.reads);
    if (!status.ok) {
        const bool hostFailed = status.value == unpack::READ_ERROR || status.value == unpack::WRITE_ERROR;
        result.outcome = hostFailed ? Outcome::Failed : Outcome::Damaged;
        result.reason = std::string(hostFailed ? "" : "damaged: ") + reader::describeUnpackFailure(status.value);
        if (status.value == unpack::WRITE_ERROR) result.reason += ": " + file->reason();
        return status.value == unpack::WRITE_ERROR && file->outOfSpace();  // the file, never committed, leaves nothing behind
    }
    // The block's CRC-32C guards stored members too, which the format leaves bare.
    if (job.metadata && (sink.checksum != job.metadata->checksum || sink.written != job.metadata->unpackedSize)) {
        result.outcome = Outcome::Damaged;
        result.reason = "damaged: the unpacked bytes fail the CRC-32C of the extension block";
        return false;
    }
    if (job.restore) {
        const std::optional<std::uint32_t> mode =
            request.samePermissions ? std::optional(restoredMode(job.metadata->mode, true, 0)) : std::nullopt;
        if (!file->setAttributes(mode, job.metadata->mtime)) {
            result.reason = "cannot set its mode and mtime: " + file->reason();
            return false;
        }
    }
    switch (file->commit(request.overwrite, result.reason)) {
        case platform::Commit::Done:
            result.outcome = Outcome::Written;
            result.bytes = sink.written;
            return false;
        case platform::Commit::Exists:
            result.outcome = Outcome::Kept;
            result.reason = "it exists; --overwrite replaces it";
            return false;
        case platform::Commit::Failed: return false;
    }
    return false;
}

}  // namespace

bool ExtractReport::ok() const {
    return problems.empty() && setShortfalls.empty() &&
           std::all_of(files.begin(), files.end(), [](const FileResult& file) {
               return file.outcome == Outcome::Written || file.outcome == Outcome::Superseded;
           });
}

ExtractReport extractVolumes(const ExtractRequest& given, Progress& progress, OutputTree* into) {
    ExtractRequest request = given;
    std::error_code error;
    request.newDestination = !fs::exists(fs::symlink_status(request.destination, error));
    std::vector<SourceVolume> sources;
    std::set<platform::FileIdentity> protectedFiles;
    // Every volume named, each with the rest of its set, each file once.
    reader::ResolvedVolumes resolved = reader::resolveVolumes(request.volumes);
    for (const fs::path& path : resolved.volumes) {
        if (platform::FileIdentity identity; platform::identityOf(path, identity)) protectedFiles.insert(identity);
        sources.push_back({path, reader::openVolumeFile(path)});
    }
    FileTree output(request.destination, std::move(protectedFiles));
    const FoundSets found{std::move(resolved.problems), std::move(resolved.warnings), std::move(resolved.sets)};
    return extractFrom(std::move(sources), into ? *into : output, request, progress, found);
}

namespace {

// What the extension blocks give the selection: the entries to make once the files
// are written, and the first file of each hard-link group of each set.
struct BlockState {
    std::vector<volume::TreeEntry> entries;
    std::map<std::pair<std::string, std::uint32_t>, std::size_t> linkGroups;
    std::map<std::array<std::uint8_t, 8>, std::uint64_t> setRecords;  // read, by set id
};

// A selected record: its result, and the job that writes it; `metadata` is its
// extension block's record, if the volume has a sound one.
void addRecord(const fs::path& path, std::size_t volume, const reader::ListedGroup& group,
               const reader::ListedFile& file, volume::RecordMetadata* metadata,
               const reader::ExtensionBlock& block, const ExtractRequest& request, ExtractReport& report,
               std::vector<Job>& jobs, BlockState& state) {
    FileResult result;
    result.volume = path.string();
    result.storedPath = group.groupName + file.fileName;
    // The block's CRC-32C checks a stored member too.
    result.stored = file.member.status == reader::MemberStatus::Ok &&
                    file.member.header.method == unpack::METHOD_STORED && !metadata;
    const bool restore = metadata && !request.dosNames;
    // A file restored under its long name is judged by that name alone.
    reader::OutputName name;
    if (!restore) name = reader::outputNameOf(group.groupName, file.fileName);
    Job job{volume, file.memberOffset, file.member, std::move(name.components), {}, restore};
    if (restore) {
        result.longPath = metadata->hostPath;
        job.components = hostComponents(metadata->hostPath);
        name.safe = reader::isSafeHostPath(metadata->hostPath);
        name.creatable = true;
        // Files that were hard links of each other become so again.
        if (metadata->linkGroup != 0) {
            auto [first, fresh] = state.linkGroups.emplace(
                std::pair(reader::setIdText(block.setId), metadata->linkGroup), report.files.size());
            if (!fresh) job.linkOf = first->second;
        }
    } else if (request.lowerCase) {
        for (std::string& component : job.components) component = lower(component);
    }
    for (const std::string& component : job.components) {
        if (!result.outputPath.empty()) result.outputPath += '/';
        result.outputPath += component;
    }
    // Taken from the block's copy, which nothing reads after it.
    if (metadata) job.metadata = std::move(*metadata);
    if (!name.safe || !name.creatable) {
        result.outcome = Outcome::Refused;
        result.reason = name.safe ? "refused: the name holds a character DOS refuses"
                                  : "refused: the name could reach outside the destination";
    }
    report.files.push_back(std::move(result));
    jobs.push_back(std::move(job));
}

// The records that the patterns select, volume by volume, and the volumes that open,
// kept for the writes; a job for each file of the report.
void selectRecords(std::vector<SourceVolume>& sources, const ExtractRequest& request, ExtractReport& report,
                   std::vector<reader::VolumeFile>& volumes, std::vector<Job>& jobs, BlockState& state) {
    std::vector<bool> patternUsed(request.patterns.size());
    for (SourceVolume& source : sources) {
        const fs::path& path = source.path;
        report.volumes.push_back(path);
        const std::string shown = reader::escapeName(path.string());
        reader::OpenedVolume& opened = source.opened;
        if (opened.status != reader::VolumeStatus::Ok) {
            report.problems.push_back(shown + ": " + reader::describeOpenFailure(opened));
            continue;
        }
        const reader::DirectoryListing listing = reader::listDirectory(opened.volume);
        if (listing.end != volume::WalkEnd::Complete)
            report.problems.push_back(shown + ": " + reader::describeWalkEnd(listing.end) +
                                      "; the files listed before it are extracted");
        // A block that fails its checks is told once; the volume is then read as one
        // without it, by its stored names.
        reader::ExtensionBlock block = reader::readExtensionBlock(opened.volume, listing);
        if (block.status == reader::BlockStatus::Damaged || block.status == reader::BlockStatus::Disagrees)
            report.problems.push_back(shown + ": its extension block " +
                                      (block.status == reader::BlockStatus::Damaged ? "is damaged"
                                                                                    : "does not belong to it") +
                                      " (" + block.problem + "); its files are extracted under their stored names");
        if (block.ok() && !request.dosNames)
            state.entries.insert(state.entries.end(), block.entries.begin(), block.entries.end());
        if (block.ok()) state.setRecords[block.setId] += block.records.size();
        const std::size_t index = volumes.size();
        volumes.push_back(std::move(opened.volume));
        std::size_t record = 0;
        for (const reader::ListedGroup& group : listing.groups)
            for (const reader::ListedFile& file : group.files) {
                volume::RecordMetadata* metadata = block.ok() ? &block.records[record] : nullptr;
                ++record;
                bool selected = request.patterns.empty();
                for (std::size_t p = 0; p < request.patterns.size(); ++p)
                    if (matchesPattern(request.patterns[p], group.groupName + file.fileName) ||
                        (metadata && matchesPattern(request.patterns[p], metadata->hostPath)))
                        selected = patternUsed[p] = true;
                if (selected) addRecord(path, index, group, file, metadata, block, request, report, jobs, state);
            }
    }
    for (std::size_t p = 0; p < request.patterns.size(); ++p)
        if (!patternUsed[p]) report.problems.push_back("no file matches '" + request.patterns[p] + "'");
}

// The output paths of the files not refused, in bytewise order, each with its file;
// files of one path in their order in the report.
using PathIndex = std::vector<std::pair<std::string_view, std::size_t>>;

// Whether another path of `paths` lies below `path`: those that do follow it closely
// in the bytewise order, at `path` + "/". A look-up costs the path's length times the
// log of the count, however deep a hostile group nests.
bool holdsBelow(const PathIndex& paths, std::string_view path) {
    // Before `path` + "/": what is shorter than it or orders before it.
    auto beforeBelow = [](const PathIndex::value_type& entry, std::string_view key) {
        const std::string_view head = entry.first.substr(0, key.size());
        if (head != key) return head < key;
        return entry.first.size() == key.size() || static_cast<unsigned char>(entry.first[key.size()]) < '/';
    };
    auto below = std::lower_bound(paths.begin(), paths.end(), path, beforeBelow);
    return below != paths.end() && below->first.size() > path.size() && below->first.starts_with(path) &&
           below->first[path.size()] == '/';
}

// The files to write, counted into the progress; the others of the report say why not.
std::vector<std::size_t> filesToWrite(ExtractReport& report, const std::vector<Job>& jobs, const ExtractRequest& request,
                                      Progress& progress) {
    // Two records of one output name: the later is written, as running the volumes
    // one after another would leave it, and the earlier is never decoded.
    PathIndex paths;
    paths.reserve(report.files.size());
    for (std::size_t i = 0; i < report.files.size(); ++i)
        if (report.files[i].outcome != Outcome::Refused) paths.emplace_back(report.files[i].outputPath, i);
    std::sort(paths.begin(), paths.end());
    std::vector<bool> superseded(report.files.size());
    for (std::size_t k = 0; k + 1 < paths.size(); ++k)
        if (paths[k].first == paths[k + 1].first) superseded[paths[k].second] = true;
    // A path that the host could not take fails as a failed create, as the stub's does,
    // and no directory is made for it.
    const std::size_t destinationLength = request.destination.string().size() + 1;
    std::vector<std::size_t> toWrite;
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileResult& file = report.files[i];
        if (file.outcome == Outcome::Refused) continue;
        if (superseded[i]) {
            file.outcome = Outcome::Superseded;
            file.reason = "a later file of the same name replaces it";
            continue;
        }
        if (destinationLength + file.outputPath.size() + 1 > platform::HOST_PATH_LIMIT) {
            file.reason = "its path passes the host's limit of " + std::to_string(platform::HOST_PATH_LIMIT) +
                          " bytes";
            continue;
        }
        // A file at a path that another file needs as a directory fails before anything
        // is written, so that which of the two comes first never depends on the threads.
        if (holdsBelow(paths, file.outputPath)) {
            file.reason = "another file of the volume needs a directory of this name";
            continue;
        }
        if (jobs[i].linkOf != SIZE_MAX) continue;  // linked once its file is written
        toWrite.push_back(i);
        if (jobs[i].member.status == reader::MemberStatus::Ok) progress.bytesTotal += jobs[i].member.header.unpackedSize;
    }
    progress.filesTotal = toWrite.size();
    return toWrite;
}

// Once the files are written: a hard link of a file written is made to it, one of a
// file not written is written itself; then the block's entries and the directories'
// modes and mtimes.
void restoreTree(const std::vector<Job>& jobs, const std::vector<reader::VolumeFile>& volumes,
                 const BlockState& state, OutputTree& output, const ExtractRequest& request, ExtractReport& report,
                 Progress& progress) {
    std::vector<std::string> written;
    std::unique_ptr<reader::Worker> worker;  // made for the first file written here
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileResult& file = report.files[i];
        const Job& job = jobs[i];
        if (job.linkOf != SIZE_MAX && file.outcome == Outcome::Failed && file.reason.empty()) {
            const FileResult& first = report.files[job.linkOf];
            if (first.outcome != Outcome::Written) {
                if (!worker) worker = std::make_unique<reader::Worker>();
                extractOne(job, volumes[job.volume], output, request, file, *worker, progress);
            } else {
                switch (output.makeHardLink(job.components, jobs[job.linkOf].components, request.overwrite,
                                            file.reason)) {
                    case platform::Commit::Done:
                        file.outcome = Outcome::Written;
                        file.bytes = first.bytes;
                        break;
                    case platform::Commit::Exists: file.outcome = Outcome::Kept; break;
                    case platform::Commit::Failed: break;
                }
            }
        }
        if (file.outcome == Outcome::Written && job.restore) written.push_back(file.longPath);
    }
    if (!state.entries.empty() || !written.empty()) restoreEntries(state.entries, written, output, request, report);
}

}  // namespace

ExtractReport extractFrom(std::vector<SourceVolume> sources, OutputTree& output, const ExtractRequest& request,
                          Progress& progress, const FoundSets& found) {
    ExtractReport report;
    report.problems = found.problems;
    report.warnings = found.warnings;
    std::vector<reader::VolumeFile> volumes;
    std::vector<Job> jobs;
    BlockState state;
    selectRecords(sources, request, report, volumes, jobs, state);
    // What a set named by its blocks lacks, and why.
    for (const reader::KnownSet& set : found.sets) {
        const std::uint64_t read = state.setRecords[set.id];
        if (read >= set.files) continue;
        report.setFilesMissing += set.files - read;
        std::string why;
        for (const std::string& line : set.missing) why += (why.empty() ? "" : "; ") + line;
        report.setShortfalls.push_back(std::to_string(set.files - read) + " of the set's " + std::to_string(set.files) +
                                       " files were not extracted: " +
                                       (why.empty() ? std::string("a volume of it could not be read") : why));
    }
    const std::vector<std::size_t> toWrite = filesToWrite(report, jobs, request, progress);

    // A volume may unpack to far more than it holds: the total is weighed before the
    // destination is made, and before the first byte is written.
    auto notWritten = [&](Stop stop, std::uint64_t total, std::uint64_t limit) {
        report.stop = stop;
        report.total = total;
        report.limit = limit;
        for (std::size_t i : toWrite) {
            report.files[i].outcome = Outcome::NotWritten;
            report.files[i].reason = "not written";
        }
        return report;
    };
    const std::uint64_t total = progress.bytesTotal;
    if (request.maxSize && total > *request.maxSize) return notWritten(Stop::PastMaxSize, total, *request.maxSize);
    std::string reason;
    if (!output.open(reason)) {
        report.problems.push_back("cannot use the destination '" + request.destination.string() + "': " + reason);
        // The cause is told once; the files are counted as not written.
        for (std::size_t i : toWrite) {
            report.files[i].outcome = Outcome::NotWritten;
            report.files[i].reason = "not written: no destination";
        }
        return report;
    }
    // Past the free space, nothing is begun.
    if (const std::optional<std::uint64_t> free = output.freeSpace(); free && total > *free)
        return notWritten(Stop::NoRoom, total, *free);

    // After the first "no space", no file is begun: one line tells how many were not.
    // The files on other threads that find no space too are among those not written:
    // only the first is told as failed.
    std::atomic<bool> full{false};
    reader::runOnThreads(toWrite.size(), reader::threadsFor(request.threads, toWrite.size()),
                         [&](std::size_t k, reader::Worker& worker) {
                             const std::size_t i = toWrite[k];
                             FileResult& file = report.files[i];
                             bool wasFull = false;
                             if (full || (extractOne(jobs[i], volumes[jobs[i].volume], output, request, file, worker,
                                                     progress) &&
                                          !full.compare_exchange_strong(wasFull, true))) {
                                 file.outcome = Outcome::NotWritten;
                                 file.reason = "not written";
                             }
                             ++progress.filesDone;
                         });
    if (full) report.stop = Stop::DiskFull;
    restoreTree(jobs, volumes, state, output, request, report, progress);
    return report;
}

}  // namespace sfx::extract
