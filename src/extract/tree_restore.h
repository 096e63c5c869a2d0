// What sfx extract gives back of a tree from the extension block once the files are
// written: empty directories, symbolic links whose targets stay inside the destination,
// and the directories' modes and mtimes, deepest first and last of all, so that
// nothing written later moves them. Modes follow tar's rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "extract/output_tree.h"
#include "volume/extension_layout.h"

namespace sfx::extract {

// The permission bits kept: setuid, setgid and sticky dropped and the umask applied,
// unless `samePermissions` (tar's -p).
std::uint32_t restoredMode(std::uint32_t mode, bool samePermissions, std::uint32_t umask);

// The components of a host path from the block ("a/b" gives a, b; "" none).
std::vector<std::string> hostComponents(const std::string& hostPath);

// Makes the entries that the patterns select (all without patterns), then sets the
// modes and mtimes of every directory entry that the extraction made or wrote below;
// `written` holds the host paths of the files written. The destination's own entry
// (the empty path) is applied only to a destination this extraction made. Problems go
// to the report; links made and refused are counted there.
void restoreEntries(const std::vector<volume::TreeEntry>& entries, const std::vector<std::string>& written,
                    OutputTree& output, const ExtractRequest& request, ExtractReport& report);

}  // namespace sfx::extract
