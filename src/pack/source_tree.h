// Reading a source tree into the plan of one volume: every regular file becomes a
// record, every directory that holds files a group, under DOS names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/volume_plan.h"

namespace sfx::pack {

// The characters of a DOS path without the NUL: a group name and a file name must fit
// them together, so the DOS stub can build the path below its current directory.
constexpr std::size_t DOS_PATH_CHARACTERS = 79;
// unpackedSize is 32 bits.
constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFF;

struct SourceOptions {
    // Map every name that is no DOS 8.3 name, or that clashes, to a short one.
    bool shortNames = false;
    // Pack what a symbolic link points to, a file's bytes or a directory's tree,
    // under the link's own name. A link that leads nowhere is left out with a warning;
    // one that leads back to a directory above it is a problem.
    bool followLinks = false;
    // --exclude patterns (see exclusion.h).
    std::vector<std::string> exclude;
    // Keep what the extension block holds: every name is taken as it is (short
    // names as with shortNames), symbolic links (unless followLinks) and empty
    // directories become entries of the block, and every file and directory keeps its
    // host path, mode and mtime, files that are hard links of each other their group.
    bool extensions = false;
    // The mtimes kept, as tar's --mtime: every one set to `mtime`, or with clampMtime
    // only those later than it (SOURCE_DATE_EPOCH's convention).
    std::optional<volume::Timestamp> mtime;
    bool clampMtime = false;
    // The files that this build writes, passed over where they lie in the tree from an
    // earlier build, as archivers leave out their archive.
    std::function<bool(const std::filesystem::path&)> isOwnOutput;
};

// A name that --short-names changed: the stored path and the host path below the
// source directory. A directory's ends in a backslash and a slash.
struct NameMapping {
    std::string storedPath;
    std::string hostPath;
};

struct SourceReport {
    // What cannot go into a volume, each with the fix to use; the build stops.
    std::vector<std::string> problems;
    // What is left out, or given that does nothing; the build goes on.
    std::vector<std::string> warnings;
    std::vector<NameMapping> mappedNames;
};

// The tree is read in a fixed order, names sorted bytewise, so that the same tree
// always gives the same plan: the top-level group first (always, even when empty), each
// directory's group right behind its parent's, and directories without files left out
// with a warning, since the stub makes a group's directory only for a file in it.
// Symbolic links (unless followLinks) and special files are refused, as are names that are no DOS 8.3 names
// or that clash with a sibling once upper-cased (unless shortNames maps them), and
// paths longer than a DOS path. The whole tree is read whatever it finds, so that every
// problem is reported in one run; the status fails when there is any.
BuildStatus readSourceTree(const std::filesystem::path& root, const SourceOptions& options, VolumePlan& plan,
                           SourceReport& report);

// The same with no options but the file `leaveOut` passed over; the status's message
// holds every problem, one a line.
BuildStatus readSourceTree(const std::filesystem::path& root, VolumePlan& plan,
                           const std::filesystem::path& leaveOut = {});

}  // namespace sfx::pack
