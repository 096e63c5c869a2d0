#include "console/report_line.h"
#include "driver/command_line.h"
#include "driver/extraction.h"
#include "driver/file_selection.h"
#include "unpack/unpack_member.h"
#include "volume/directory_view.h"
#include "volume/volume_layout.h"

namespace sfx::driver {
namespace {

Selection selectionOf(const Run& run) {
    return Selection{run.tail, run.state.currentSpec, run.state.options.recurse, run.memory.specBuffer};
}

console::ReportOptions reportOptionsOf(const Run& run) {
    return {run.state.options.oneLine, run.state.options.nameOnly};
}

}  // namespace

bool extractFile(Run& run, const std::uint8_t* fileName) {
    bool creatable = run.path.appendFileName(fileName);
    console::ReportOptions report = reportOptionsOf(run);
    console::startReportLine(run.state.console, run.path.text(), run.path.prefixLength(), report);

    std::optional<platform::Handle> output;
    if (creatable)
        output = run.host.create(reinterpret_cast<const char*>(run.path.text()), run.path.trustedLength());
    if (!output) {
        // A refused name or a path that does not fit reads as a failed create.
        console::endReportLine(run.state.console, console::FileResult::openFailure(), report);
        return false;
    }

    unpack::UnpackStatus status = unpack::unpackMember(run.host, run.state.volumeHandle, *output,
                                                       *run.memory.workArea, run.state.options.keepPacked);
    // Counted before the close, whatever the close does.
    if (status.ok) ++run.state.successCount;
    run.host.close(*output);
    console::endReportLine(run.state.console, console::FileResult::unpacked(status), report);
    return status.ok;
}

PassEnd runPass(Run& run) {
    const volume::DirectoryView directory(run.memory.directoryBuffer, run.state.directorySize);
    const Selection selection = selectionOf(run);
    run.guard.clear();

    // The walk trusts nothing: it ends at a group or record that it met before in this
    // pass, and at one that would run past directorySize.
    std::uint32_t g = volume::FIRST_GROUP_OFFSET;
    while (g != directory.directorySize()) {
        if (!run.guard.visit(g)) return PassEnd::Complete;
        std::optional<volume::DirectoryGroup> group = directory.groupAt(g);
        if (!group) return PassEnd::Complete;
        g = group->nextGroupOffset;
        if (!matchGroup(selection, group->groupName)) continue;

        // The group's chain is made at its first selected file, once per pass.
        bool pendingGroup = true;
        std::uint32_t r = group->firstRecordOffset;
        for (;;) {
            std::optional<bool> groupEnds = directory.endsGroupAt(r);
            if (!groupEnds) return PassEnd::Complete;
            if (*groupEnds) break;
            if (!run.guard.visit(r)) return PassEnd::Complete;
            std::optional<volume::FileRecord> record = directory.recordAt(r);
            if (!record) return PassEnd::Complete;
            r = record->nextRecordOffset;
            if (!matchName(selection, record->fileName)) continue;

            seekVolume(run, record->memberOffset, platform::SeekOrigin::Start);
            if (pendingGroup) {
                run.path.buildGroupPath(run.host, tokenText(run.tail, run.state.destination), group->groupName);
                pendingGroup = false;
            }
            if (!extractFile(run, record->fileName) && run.state.options.stopOnError) return PassEnd::StopRun;
        }
    }
    return PassEnd::Complete;
}

bool advanceSpec(Run& run) {
    TokenAt token = run.state.currentSpec == NO_TOKEN ? skipSpaces(run.tail, 1)
                                                      : nextToken(run.tail, run.state.currentSpec);
    // Options and the destination are never file specs.
    while (!token.end && (token.first == '-' || token.position == run.state.destination))
        token = nextToken(run.tail, token.position);
    if (token.end) return false;
    run.state.currentSpec = token.position;
    return true;
}

}  // namespace sfx::driver
