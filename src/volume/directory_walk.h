// The walk over a loaded directory: the groups in stored order by their chain and, in
// each group the caller enters, the records in stored order. The stub's passes and the
// reader of the sfx tool walk through this one loop.
#pragma once

#include <cstdint>
#include <optional>

#include "volume/directory_view.h"
#include "volume/volume_layout.h"
#include "volume/walk_guard.h"

namespace sfx::volume {

enum class WalkEnd {
    Complete,       // the chain reached directorySize
    Revisited,      // a group or record met before in this walk: the chain loops
    PastDirectory,  // a group, name or record would run past directorySize
    Stopped,        // the caller asked to stop
};

// `enterGroup(const DirectoryGroup&)` says whether to walk the group's records; a group
// it passes over has none of its records looked at. `visitRecord(const DirectoryGroup&,
// const FileRecord&)` returns false to stop the walk. The walk trusts nothing: it ends
// at a group or record that it met before, and at one that would run past
// directorySize, so its cost stays linear in the directory.
template <class EnterGroup, class VisitRecord>
WalkEnd walkDirectory(const DirectoryView& directory, WalkGuard& guard, EnterGroup&& enterGroup,
                      VisitRecord&& visitRecord) {
    guard.clear();
    std::uint32_t g = FIRST_GROUP_OFFSET;
    while (g != directory.directorySize()) {
        if (!guard.visit(g)) return WalkEnd::Revisited;
        std::optional<DirectoryGroup> group = directory.groupAt(g);
        if (!group) return WalkEnd::PastDirectory;
        // The next group is found by the chain, never where the record list ended.
        g = group->nextGroupOffset;
        if (!enterGroup(*group)) continue;

        std::uint32_t r = group->firstRecordOffset;
        for (;;) {
            std::optional<bool> groupEnds = directory.endsGroupAt(r);
            if (!groupEnds) return WalkEnd::PastDirectory;
            if (*groupEnds) break;
            if (!guard.visit(r)) return WalkEnd::Revisited;
            std::optional<FileRecord> record = directory.recordAt(r);
            if (!record) return WalkEnd::PastDirectory;
            r = record->nextRecordOffset;
            if (!visitRecord(*group, *record)) return WalkEnd::Stopped;
        }
    }
    return WalkEnd::Complete;
}

}  // namespace sfx::volume
