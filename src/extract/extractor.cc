#include "extract/extractor.h"

#include <algorithm>
#include <map>
#include <set>

#include "extract/file_tree.h"
#include "extract/pattern.h"
#include "platform/extract_files.h"
#include "reader/directory_listing.h"
#include "reader/display_name.h"
#include "reader/member_unpack.h"
#include "reader/output_name.h"
#include "reader/volume_set.h"
#include "reader/work_pool.h"

namespace sfx::extract {
namespace {

namespace fs = std::filesystem;

struct Job {
    std::size_t volume;  // index into the opened volumes
    std::uint32_t memberOffset;
    reader::MemberAt member;
    std::vector<std::string> components;  // of the output path
};

class FileSink : public reader::MemberSink {
public:
    FileSink(TreeFile& file, Progress& progress) : file_(file), progress_(progress) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        if (!file_.write(bytes)) return false;
        written += bytes.size();
        progress_.bytesDone += bytes.size();
        return true;
    }
    std::uint64_t written = 0;

private:
    TreeFile& file_;
    Progress& progress_;
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every volume named, each first volume of a set with the rest, each file once.
std::vector<fs::path> expandSets(const std::vector<fs::path>& given) {
    std::vector<fs::path> volumes;
    std::set<platform::FileIdentity> seen;
    std::set<fs::path> seenPaths;
    for (const fs::path& path : given)
        for (const fs::path& volume : reader::findVolumeSet(path)) {
            platform::FileIdentity identity;
            bool fresh = platform::identityOf(volume, identity) ? seen.insert(identity).second
                                                                : seenPaths.insert(volume).second;
            if (fresh) volumes.push_back(volume);
        }
    return volumes;
}

void extractOne(const Job& job, const reader::VolumeFile& volume, OutputTree& output, const ExtractRequest& request,
                FileResult& result, unpack::WorkArea& work, Progress& progress) {
    if (job.member.status != reader::MemberStatus::Ok) {
        result.outcome = Outcome::Damaged;
        result.reason = std::string("damaged: ") + reader::describeStatus(job.member.status);
        return;
    }
    const std::unique_ptr<TreeFile> file = output.place(job.components, result.reason);
    if (!file) return;
    if (!request.overwrite && file->exists()) {
        result.outcome = Outcome::Kept;
        result.reason = "it exists; --overwrite replaces it";
        return;
    }
    if (!file->create(result.reason)) return;
    FileSink sink(*file, progress);
    const unpack::UnpackStatus status = reader::unpackFromVolume(volume, job.memberOffset, sink, work);
    if (!status.ok) {
        const bool hostFailed = status.value == unpack::READ_ERROR || status.value == unpack::WRITE_ERROR;
        result.outcome = hostFailed ? Outcome::Failed : Outcome::Damaged;
        result.reason = std::string(hostFailed ? "" : "damaged: ") + reader::describeUnpackFailure(status.value);
        if (status.value == unpack::WRITE_ERROR) result.reason += ": " + file->reason();
        return;  // the file, never committed, leaves nothing behind
    }
    switch (file->commit(request.overwrite, result.reason)) {
        case platform::Commit::Done:
            result.outcome = Outcome::Written;
            result.bytes = sink.written;
            return;
        case platform::Commit::Exists:
            result.outcome = Outcome::Kept;
            result.reason = "it exists; --overwrite replaces it";
            return;
        case platform::Commit::Failed: return;
    }
}

}  // namespace

bool ExtractReport::ok() const {
    return problems.empty() && std::all_of(files.begin(), files.end(), [](const FileResult& file) {
               return file.outcome == Outcome::Written || file.outcome == Outcome::Superseded;
           });
}

ExtractReport extractVolumes(const ExtractRequest& request, Progress& progress) {
    std::vector<SourceVolume> sources;
    std::set<platform::FileIdentity> protectedFiles;
    for (const fs::path& path : expandSets(request.volumes)) {
        if (platform::FileIdentity identity; platform::identityOf(path, identity)) protectedFiles.insert(identity);
        sources.push_back({path, reader::openVolumeFile(path)});
    }
    FileTree output(request.destination, std::move(protectedFiles));
    return extractFrom(std::move(sources), output, request, progress);
}

namespace {

// A selected record: its result, and the job that writes it.
void addRecord(const fs::path& path, std::size_t volume, const reader::ListedGroup& group,
               const reader::ListedFile& file, const ExtractRequest& request, ExtractReport& report,
               std::vector<Job>& jobs) {
    FileResult result;
    result.volume = path.string();
    result.storedPath = group.groupName + file.fileName;
    result.stored = file.member.status == reader::MemberStatus::Ok && file.member.header.method == unpack::METHOD_STORED;
    reader::OutputName name = reader::outputNameOf(group.groupName, file.fileName);
    Job job{volume, file.memberOffset, file.member, name.components};
    if (request.lowerCase)
        for (std::string& component : job.components) component = lower(component);
    for (const std::string& component : job.components)
        result.outputPath += (result.outputPath.empty() ? "" : "/") + component;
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
                   std::vector<reader::VolumeFile>& volumes, std::vector<Job>& jobs) {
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
        const std::size_t index = volumes.size();
        volumes.push_back(std::move(opened.volume));
        for (const reader::ListedGroup& group : listing.groups)
            for (const reader::ListedFile& file : group.files) {
                bool selected = request.patterns.empty();
                for (std::size_t p = 0; p < request.patterns.size(); ++p)
                    if (matchesPattern(request.patterns[p], group.groupName + file.fileName))
                        selected = patternUsed[p] = true;
                if (selected) addRecord(path, index, group, file, request, report, jobs);
            }
    }
    for (std::size_t p = 0; p < request.patterns.size(); ++p)
        if (!patternUsed[p]) report.problems.push_back("no file matches '" + request.patterns[p] + "'");
}

// The files to write, counted into the progress; the others of the report say why not.
std::vector<std::size_t> filesToWrite(ExtractReport& report, const std::vector<Job>& jobs, Progress& progress) {
    // Two records of one output name: the later is written, as running the volumes
    // one after another would leave it, and the earlier is never decoded.
    std::map<std::string, std::size_t> lastOf;
    for (std::size_t i = 0; i < report.files.size(); ++i)
        if (report.files[i].outcome != Outcome::Refused) lastOf[report.files[i].outputPath] = i;
    // A file at a path that another file needs as a directory fails before anything is
    // written, so that which of the two comes first never depends on the threads.
    std::set<std::string> directories;
    for (const auto& [path, index] : lastOf)
        for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
            directories.insert(path.substr(0, at));
    std::vector<std::size_t> toWrite;
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileResult& file = report.files[i];
        if (file.outcome == Outcome::Refused) continue;
        if (lastOf[file.outputPath] != i) {
            file.outcome = Outcome::Superseded;
            file.reason = "a later file of the same name replaces it";
            continue;
        }
        if (directories.count(file.outputPath)) {
            file.reason = "another file of the volume needs a directory of this name";
            continue;
        }
        toWrite.push_back(i);
        if (jobs[i].member.status == reader::MemberStatus::Ok) progress.bytesTotal += jobs[i].member.header.unpackedSize;
    }
    progress.filesTotal = toWrite.size();
    return toWrite;
}

}  // namespace

ExtractReport extractFrom(std::vector<SourceVolume> sources, OutputTree& output, const ExtractRequest& request,
                          Progress& progress) {
    ExtractReport report;
    std::vector<reader::VolumeFile> volumes;
    std::vector<Job> jobs;
    selectRecords(sources, request, report, volumes, jobs);
    const std::vector<std::size_t> toWrite = filesToWrite(report, jobs, progress);

    std::string reason;
    if (!output.open(reason)) {
        report.problems.push_back("cannot use the destination '" + request.destination.string() + "': " + reason);
        for (std::size_t i : toWrite) report.files[i].reason = "not written: no destination";
        return report;
    }
    reader::runOnThreads(toWrite.size(), reader::threadsFor(request.threads, toWrite.size()),
                         [&](std::size_t k, unpack::WorkArea& work) {
                             const std::size_t i = toWrite[k];
                             extractOne(jobs[i], volumes[jobs[i].volume], output, request, report.files[i], work,
                                        progress);
                             ++progress.filesDone;
                         });
    return report;
}

}  // namespace sfx::extract
