/*
 * Works through a tree's entries in one pass that makes directories and links, then sets directory
 * attributes in a second. Two records tie the passes together: the directory entries by path, and
 * the paths that this extraction made or wrote below. A directory gets its mode and mtime only
 * when it is in both. An entry that is refused or fails adds a line to the report and the work
 * goes on, so a caller learns of failures there alone.
 */
#include "extract/tree_restore.h"

#include <algorithm>
#include <map>
#include <set>

#include "extract/pattern.h"
#include "reader/display_name.h"
#include "reader/extension_block.h"

namespace sfx::extract {
namespace {

bool selected(const ExtractRequest& request, const std::string& path) {
    if (request.patterns.empty()) return true;
    return std::any_of(request.patterns.begin(), request.patterns.end(),
                       [&](const std::string& pattern) { return matchesPattern(pattern, path); });
}

// The path and every directory above it. Each path in `paths` has its directories
// there too, so the walk up ends at the first that is.
void addWithParents(std::set<std::string>& paths, const std::string& path) {
    if (!paths.insert(path).second) return;
    // "a/b/c" adds "a/b" and "a" here, then the empty path below. The test for 0 ends the walk at
    // a leading slash, where at - 1 would wrap round and search from the end again.
    for (std::size_t at = path.rfind('/'); at != std::string::npos && at > 0; at = path.rfind('/', at - 1))
        if (!paths.insert(path.substr(0, at)).second) return;
    paths.insert("");
}

}  // namespace

std::uint32_t restoredMode(std::uint32_t mode, bool samePermissions, std::uint32_t umask) {
    // Mode 02775 with umask 022 gives 0755, or stays 02775 with samePermissions.
    return samePermissions ? mode & 07777 : mode & 0777 & ~umask;
}

std::vector<std::string> hostComponents(const std::string& hostPath) {
    std::vector<std::string> parts;
    // Without this, the last push_back would give one empty component for the empty path.
    if (hostPath.empty()) return parts;
    parts.reserve(std::count(hostPath.begin(), hostPath.end(), '/') + 1);
    std::size_t start = 0;
    for (std::size_t slash; (slash = hostPath.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(hostPath.substr(start, slash - start));
    parts.push_back(hostPath.substr(start));
    return parts;
}

void restoreEntries(const std::vector<volume::TreeEntry>& entries, const std::vector<std::string>& written,
                    OutputTree& output, const ExtractRequest& request, ExtractReport& report) {
    const std::uint32_t umask = platform::currentUmask();
    // Gathered from the whole list beforehand, so that the check of a link's target also knows the
    // links that come later.
    std::set<std::string> links;
    for (const volume::TreeEntry& entry : entries)
        if (entry.kind == volume::EntryKind::SymbolicLink) links.insert(entry.hostPath);
    auto isLink = [&](const std::string& path) { return links.count(path) != 0; };

    std::set<std::string> reached;  // what holds something that this extraction made
    // Only directories are looked up here, so a written file adds the directories
    // above it and not its own path.
    for (const std::string& path : written) {
        // A file at the top, such as "x", has only the destination above it, so just the empty
        // path is added.
        std::size_t slash = path.rfind('/');
        addWithParents(reached, slash == std::string::npos ? std::string() : path.substr(0, slash));
    }
    std::map<std::string, const volume::TreeEntry*> directories;  // each once, by path
    std::string reason;
    for (const volume::TreeEntry& entry : entries) {
        // This comes ahead of the patterns, so such an entry is reported even if none selects it.
        if (!entry.hostPath.empty() && !reader::isSafeHostPath(entry.hostPath)) {
            report.problems.push_back("refused the entry " + reader::escapeName(entry.hostPath) +
                                      " of the extension block: its name could reach outside the destination");
            continue;
        }
        if (entry.kind == volume::EntryKind::Directory) {
            // Recorded before the patterns are asked: a directory that none selects still gets its
            // attributes if something was written below it. Of two entries with the same path,
            // emplace keeps the first.
            directories.emplace(entry.hostPath, &entry);
            if (entry.hostPath.empty() || !selected(request, entry.hostPath)) continue;
            if (output.makeDirectory(hostComponents(entry.hostPath), reason))
                addWithParents(reached, entry.hostPath);
            else
                report.problems.push_back("cannot make the directory " + reader::escapeName(entry.hostPath) + ": " +
                                          reason);
            continue;
        }
        if (!selected(request, entry.hostPath)) continue;
        const std::string shown = reader::escapeName(entry.hostPath) + " -> " + reader::escapeName(entry.target);
        if (!request.allowOutsideLinks && !reader::linkStaysInside(entry.hostPath, entry.target, isLink)) {
            ++report.linksRefused;
            report.problems.push_back("refused the link " + shown +
                                      ": its target leads outside the destination; --allow-outside-links makes it");
            continue;
        }
        switch (output.makeSymbolicLink(hostComponents(entry.hostPath), entry.target, entry.mtime, request.overwrite,
                                        reason)) {
            case platform::Commit::Done:
                ++report.linksMade;
                addWithParents(reached, entry.hostPath);
                break;
            // A link that was already there does not mark the directories above it as reached.
            case platform::Commit::Exists: ++report.linksKept; break;
            case platform::Commit::Failed:
                report.problems.push_back("cannot make the link " + shown + ": " + reason);
                break;
        }
    }
    // Deepest first, so that a directory's own mtime is set after all below it.
    std::vector<const volume::TreeEntry*> order;
    for (const auto& [path, entry] : directories)
        if (reached.count(path) && (!path.empty() || request.newDestination)) order.push_back(entry);
    std::stable_sort(order.begin(), order.end(), [](const volume::TreeEntry* a, const volume::TreeEntry* b) {
        // Depth is the number of slashes plus one, but 0 for the empty path: "a/b" is 2, "a" is 1.
        // Without the added one, the destination would tie with "a" and, being first in the map,
        // go before it.
        return std::count(a->hostPath.begin(), a->hostPath.end(), '/') + !a->hostPath.empty() >
               std::count(b->hostPath.begin(), b->hostPath.end(), '/') + !b->hostPath.empty();
    });
    for (const volume::TreeEntry* entry : order) {
        if (output.setDirectoryAttributes(hostComponents(entry->hostPath),
                                          restoredMode(entry->mode, request.samePermissions, umask), entry->mtime,
                                          reason))
            continue;
        report.problems.push_back("cannot set the mode and mtime of " +
                                  (entry->hostPath.empty() ? std::string("the destination")
                                                           : reader::escapeName(entry->hostPath)) +
                                  ": " + reason);
    }
}

}  // namespace sfx::extract
