#include "driver/passes.h"

#include <optional>

#include "driver/command_line.h"
#include "driver/file_selection.h"
#include "driver/handle_io.h"
#include "driver/start_up.h"
#include "unpack/unpack_member.h"
#include "volume/directory_walk.h"

namespace sfx::driver {
namespace {

console::ReportOptions reportOptionsOf(const Run& run) {
    return {run.options().oneLine, run.options().nameOnly};
}

}  // namespace

console::FileResult reportedResult(unpack::UnpackStatus status) {
    if (status.ok) return console::FileResult::Written;
    switch (status.value) {
        case unpack::READ_ERROR: return console::FileResult::ReadFailed;
        case unpack::WRITE_ERROR: return console::FileResult::WriteFailed;
        // BadHeader reads as a CRC failure, like both mismatches.
        default: return console::FileResult::CrcFailed;
    }
}

bool extractFile(Run& run, const volume::FileRecord& record) {
    bool creatable = run.path.appendFileName(record.fileName);
    console::ReportOptions report = reportOptionsOf(run);
    console::startReportLine(run.console, run.path.text(), run.path.prefixLength(), report);

    std::optional<platform::Handle> output;
    if (creatable)
        output = run.host.create(reinterpret_cast<const char*>(run.path.text()), run.path.trustedLength());
    if (!output) {
        // A refused name or a path that does not fit reads as a failed create.
        console::endReportLine(run.console, console::FileResult::OpenFailed, report);
        return false;
    }

    HandleSource volume(run.host, run.volumeHandle);
    HandleSink file(run.host, *output);
    unpack::UnpackStatus status = unpack::unpackMember(volume, file, *run.memory.workArea, run.options().keepPacked);
    // Counted before the close, whatever the close does.
    if (status.ok) ++run.successCount;
    run.host.close(*output);
    console::endReportLine(run.console, reportedResult(status), report);
    return status.ok;
}

PassEnd runPass(Run& run) {
    const volume::DirectoryView directory(run.memory.directoryBuffer, run.directorySize, *run.memory.nameIndex);
    const Selection selection = loadSpec(run.tail, run.currentSpec, run.options().recurse, run.memory.specBuffer);

    // The group's chain is made at its first selected file, once per pass.
    bool pendingGroup = false;
    auto enterGroup = [&](const volume::DirectoryGroup& group) {
        pendingGroup = matchGroup(selection, group.groupName);
        return pendingGroup;
    };
    auto visitRecord = [&](const volume::DirectoryGroup& group, const volume::FileRecord& record) {
        if (!matchName(selection, record.fileName)) return true;
        seekVolume(run, record.memberOffset, platform::SeekOrigin::Start);
        if (pendingGroup) {
            run.path.buildGroupPath(run.host, tokenText(run.tail, run.commandLine.destination), group.groupName);
            pendingGroup = false;
        }
        return extractFile(run, record) || !run.options().stopOnError;
    };
    // A walk that loops or runs off the directory ends the pass, as its chain's end does.
    volume::WalkEnd end = volume::walkDirectory(directory, run.guard, enterGroup, visitRecord);
    return end == volume::WalkEnd::Stopped ? PassEnd::StopRun : PassEnd::Complete;
}

bool advanceSpec(Run& run) {
    TokenAt token = run.currentSpec == NO_TOKEN ? skipSpaces(run.tail, 1) : nextToken(run.tail, run.currentSpec);
    // Options and the destination are never file specs.
    while (!token.end && (token.first == '-' || token.position == run.commandLine.destination))
        token = nextToken(run.tail, token.position);
    if (token.end) return false;
    run.currentSpec = token.position;
    return true;
}

}  // namespace sfx::driver
