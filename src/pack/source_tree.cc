/*
 * Turns a directory tree on disk into a VolumePlan, with a report of problems, warnings and
 * renamed entries. readSourceTree resets both, checks the root and hands over to a TreeReader,
 * whose addDirectory lists and sorts a directory, drops what is not packed, chooses stored names,
 * plans the files and then calls itself for the subdirectories. A problem is recorded and reading
 * goes on; the status is decided at the end. The stack of open directories, the hard link groups
 * and the plan's lists are shared by the whole recursion, so the order of its steps fixes the
 * order of the plan.
 */
#include "pack/source_tree.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/temporary_names.h"
#include "pack/dos_name.h"
#include "pack/exclusion.h"
#include "pack/short_names.h"
#include "platform/builder_files.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

// One directory entry on its way from listDirectory through keptEntries to addDirectory. The
// status starts as the entry's own, so a link shows as a link, until keptEntries follows it.
struct Entry {
    std::string name;
    fs::file_status status;  // of what a followed link points to
    // Set only for a followed link; addDirectory then resolves the path and takes the metadata of
    // the target.
    bool link = false;
};

// How a user leaves one entry out: a pattern that matches its path alone.
std::string excludeFix(const std::string& relative) {
    // A name directly below the root gets a slash in front, so notes.txt becomes /notes.txt, while
    // docs/a.txt stays as it is.
    std::string pattern = relative.find('/') == std::string::npos ? "/" : "";
    for (char c : relative) {
        // Wildcards in the name must stand for themselves: a[1].txt becomes a\[1].txt.
        if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
        pattern += c;
    }
    // The pattern is quoted for a POSIX shell, so it can be pasted. A single quote inside has to
    // close the quoting, stand escaped and open it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : pattern) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "leave it out with --exclude " + quoted + "'";
}

const char* specialKind(const fs::file_status& status) {
    switch (status.type()) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return "a special file";
    }
}

// Reads one tree in one go. It holds references to the options, plan and report, which must
// outlive it, and its chain_ and linkGroups_ build up over the recursion, so a second tree needs a
// new reader.
class TreeReader {
public:
    TreeReader(const SourceOptions& options, VolumePlan& plan, SourceReport& report)
        : options_(options), exclusion_(options.exclude), plan_(plan), report_(report) {}

    // Adds the group of `dir` and its subdirectories' groups; gives the number of files
    // at and below `dir`. `relative` is its path below the root, "" for the root.
    std::size_t addDirectory(const fs::path& dir, const std::string& relative, const std::string& groupName,
                             std::vector<std::string>& emptyDirectories, std::vector<std::size_t> chain);
    // The block's entry for what stands at `path`, `relative` below the root.
    bool entryOf(const fs::path& path, const std::string& relative, bool followLink, volume::TreeEntry& entry,
                 platform::SourceStat& stat);

    std::vector<std::string> unusedPatterns() const { return exclusion_.unused(); }

private:
    void problem(std::string text) { report_.problems.push_back(std::move(text)); }
    bool listDirectory(const fs::path& dir, std::vector<Entry>& entries);
    // The entries that go into the volume: own output, excluded, links and special
    // files taken out (the last two reported).
    std::vector<Entry> keptEntries(const fs::path& dir, const std::string& relative, std::vector<Entry> entries);
    // The stored names of `entries`, or "" where a name cannot be stored (reported).
    std::vector<std::string> storedNames(const fs::path& dir, const std::string& relative, const std::string& groupName,
                                         const std::vector<Entry>& entries);

    // Whether the directory at `path` is one of those being read, above it.
    bool leadsBack(const fs::path& path) const {
        // Compares the directories themselves and not their paths, since a followed link reaches
        // the same directory under another path. A comparison that fails counts as no match.
        for (const fs::path& above : chain_) {
            std::error_code ec;
            if (fs::equivalent(path, above, ec)) return true;
        }
        return false;
    }

    const SourceOptions& options_;
    Exclusion exclusion_;
    std::vector<fs::path> chain_;  // the directories being read, the root first
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> linkGroups_;  // by device and inode
    VolumePlan& plan_;
    SourceReport& report_;
};

// An error in opening, stepping or reading a status ends the loop with ec set and is reported
// once, behind it. The entries may then be incomplete, so the caller must not use them after
// false.
bool TreeReader::listDirectory(const fs::path& dir, std::vector<Entry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        entries.push_back({it->path().filename().string(), status});
    }
    if (ec) {
        problem("cannot read " + quoted(dir) + ": " + ec.message());
        return false;
    }
    // std::string compares as unsigned bytes: a bytewise order, whatever the locale.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

std::string childOf(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

// Decides the fate of each entry, and the order of the tests matters: links are followed first, so
// that the later tests see the target's type, and problems come last, so that an entry already
// passed over raises none.
std::vector<Entry> TreeReader::keptEntries(const fs::path& dir, const std::string& relative,
                                           std::vector<Entry> entries) {
    std::vector<Entry> kept;
    for (Entry& entry : entries) {
        fs::path path = dir / entry.name;
        std::string child = childOf(relative, entry.name);
        if (fs::is_symlink(entry.status) && options_.followLinks) {
            std::error_code ec;
            entry.status = fs::status(path, ec);
            entry.link = true;
            // It holds nothing to pack, so nothing is lost by leaving it out.
            if (ec) {
                // An excluded link needs no warning. Its target's type is unknown, so it is
                // matched as something other than a directory.
                if (!exclusion_.excludes(child, false))
                    report_.warnings.push_back(quoted(path) + " is a symbolic link that leads nowhere (" +
                                               ec.message() + ") and is left out");
                continue;
            }
        }
        bool isFile = fs::is_regular_file(entry.status);
        if (isFile && options_.isOwnOutput && options_.isOwnOutput(path)) continue;
        // What an interrupted sfx left on its way is no part of the tree.
        if (common::isTemporaryName(entry.name)) {
            report_.warnings.push_back(quoted(path) + " is left by an interrupted sfx and is not packed; remove it");
            continue;
        }
        // Exclusion comes ahead of the link and special file tests, because their messages offer
        // --exclude as the way out; tested later, the pattern would not silence the problem.
        if (exclusion_.excludes(child, fs::is_directory(entry.status))) continue;
        // With followLinks the status was replaced by the target's above, so a link seen here is
        // one that is not to be followed.
        if (fs::is_symlink(entry.status) && options_.extensions) {
            volume::TreeEntry link;
            platform::SourceStat stat;
            std::string reason;
            link.kind = volume::EntryKind::SymbolicLink;
            // entryOf reports its own failure and leaves this reason empty, so the branch below
            // speaks only for readLinkTarget and nothing is reported twice.
            if (entryOf(path, child, false, link, stat) && platform::readLinkTarget(path, link.target, reason))
                plan_.extras.push_back(std::move(link));
            else if (!reason.empty())
                problem("cannot read the link " + quoted(path) + ": " + reason);
            continue;
        }
        if (fs::is_symlink(entry.status)) {
            problem(quoted(path) + " is a symbolic link, and a volume holds only regular files and directories; " +
                    "--follow-links packs what it points to, or " + excludeFix(child));
            continue;
        }
        if (!isFile && !fs::is_directory(entry.status)) {
            problem(quoted(path) + " is " + specialKind(entry.status) +
                    ", and a volume holds only regular files and directories; " + excludeFix(child));
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

// The result runs parallel to the entries, one name for each at the same index. addDirectory
// relies on that and skips an entry whose name is empty.
std::vector<std::string> TreeReader::storedNames(const fs::path& dir, const std::string& relative,
                                                 const std::string& groupName, const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    if (options_.shortNames || options_.extensions) {
        std::vector<std::string> hostNames;
        for (const Entry& entry : entries) hostNames.push_back(entry.name);
        names = shortNames(hostNames);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string reason;
            // Only a name that differs from its plain DOS form is reported as mapped. A name that
            // has no DOS form gives an empty optional, which equals no string, so it is reported
            // too.
            if (toDosName(entries[i].name, reason) == names[i]) continue;
            bool isDirectory = fs::is_directory(entries[i].status);
            report_.mappedNames.push_back({groupName + names[i] + (isDirectory ? "\\" : ""),
                                           childOf(relative, entries[i].name) + (isDirectory ? "/" : "")});
        }
        return names;
    }
    std::map<std::string, std::string> taken;  // DOS name -> the host name that took it
    for (const Entry& entry : entries) {
        fs::path path = dir / entry.name;
        std::string reason;
        std::optional<std::string> dosName = toDosName(entry.name, reason);
        // The empty name goes in first, so that the early exits below still leave one name for
        // each entry.
        names.push_back({});
        if (!dosName) {
            problem("the name of " + quoted(path) + " " + reason +
                    "; rename it, or give --short-names to map it to one");
            continue;
        }
        // emplace leaves an earlier owner in place, so clash->second is the host name that came
        // first. With A.TXT and a.txt, A.TXT sorts first and keeps the name, and a.txt is the one
        // refused.
        auto [clash, fresh] = taken.emplace(*dosName, entry.name);
        if (!fresh) {
            problem(quoted(path) + " and " + quoted(dir / clash->second) + " both become the DOS name " + *dosName +
                    "; rename one, or give --short-names to map it to another");
            continue;
        }
        names.back() = *dosName;
    }
    return names;
}

// Fills the path, mode and mtime; the kind and link target are left to the caller. The stat is
// handed back as well, for the hard link data that the entry does not take.
bool TreeReader::entryOf(const fs::path& path, const std::string& relative, bool followLink, volume::TreeEntry& entry,
                         platform::SourceStat& stat) {
    std::string reason;
    if (!platform::statSource(path, followLink, stat, reason)) {
        problem("cannot read " + quoted(path) + ": " + reason);
        return false;
    }
    entry.hostPath = relative;
    entry.mode = stat.mode;
    entry.mtime = {stat.mtimeSeconds, stat.mtimeNanoseconds};
    // Without clampMtime the given time replaces every mtime. With it, only a later one is
    // replaced: for a limit of 1000 seconds, 1500 becomes 1000 and 900 stays. Equal seconds are
    // decided by the nanoseconds.
    if (options_.mtime && (!options_.clampMtime || options_.mtime->seconds < entry.mtime.seconds ||
                           (options_.mtime->seconds == entry.mtime.seconds &&
                            options_.mtime->nanoseconds < entry.mtime.nanoseconds)))
        entry.mtime = *options_.mtime;
    return true;
}

// `chain` holds the indexes in plan_.directories of the directories from the root down to this
// one. It is passed by value, so what one subdirectory adds is not seen by its siblings. It is not
// chain_, the stack of paths that finds loops.
std::size_t TreeReader::addDirectory(const fs::path& dir, const std::string& relative, const std::string& groupName,
                                     std::vector<std::string>& emptyDirectories, std::vector<std::size_t> chain) {
    std::vector<Entry> listed;
    // A directory that cannot be read counts as holding no files, but its problem is already
    // recorded, so the build fails all the same. The return stands ahead of the push to chain_,
    // which keeps that stack balanced.
    if (!listDirectory(dir, listed)) return 0;
    if (options_.extensions) {
        volume::TreeEntry entry;
        platform::SourceStat stat;
        // The root may be a link that the user named; below it a followed link's.
        if (entryOf(dir, relative, true, entry, stat)) {
            // The index is taken before the push, so it is that of the entry about to be added.
            chain.push_back(plan_.directories.size());
            plan_.directories.push_back(std::move(entry));
        }
    }
    chain_.push_back(dir);
    std::vector<Entry> entries = keptEntries(dir, relative, std::move(listed));
    std::vector<std::string> names = storedNames(dir, relative, groupName, entries);

    PlannedGroup group{groupName, {}, chain};
    std::vector<std::pair<std::size_t, std::string>> subdirectories;  // entry, stored name
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (names[i].empty()) continue;
        fs::path path = dir / entries[i].name;
        std::string child = childOf(relative, entries[i].name);
        if (fs::is_directory(entries[i].status)) {
            // Without followLinks no link gets here as a directory, so the comparison with the
            // directories above is spared. `dir` itself is already in chain_, so a link to its own
            // directory is caught as well.
            if (options_.followLinks && leadsBack(path)) {
                problem(quoted(path) + " leads back to a directory above it, a loop; " + excludeFix(child));
                continue;
            }
            // Subdirectories wait until this directory's group is in the plan, so that a parent's
            // group stands ahead of those below it.
            subdirectories.emplace_back(i, names[i]);
            continue;
        }
        std::error_code ec;
        std::uintmax_t size = fs::file_size(path, ec);
        if (ec) {
            problem("cannot read " + quoted(path) + ": " + ec.message());
            continue;
        }
        if (size > MAX_FILE_SIZE) {
            problem(quoted(path) + " is larger than a volume can hold (4 GiB - 1 bytes); " + excludeFix(child));
            continue;
        }
        std::size_t length = groupName.size() + names[i].size();
        if (length > DOS_PATH_CHARACTERS) {
            problem("the path " + groupName + names[i] + " of " + quoted(path) + " has " + std::to_string(length) +
                    " characters, more than the " + std::to_string(DOS_PATH_CHARACTERS) +
                    " a DOS path holds; shorten the names above it, or " + excludeFix(child));
            continue;
        }
        // A followed link is read where it points: the reader follows no link.
        fs::path source = entries[i].link ? fs::canonical(path, ec) : path;
        // For a file that is no followed link, ec is still clear from file_size above, so this
        // fires only when canonical failed.
        if (ec) {
            problem("cannot follow " + quoted(path) + ": " + ec.message());
            continue;
        }
        PlannedFile planned{names[i], source, size, {}};
        if (options_.extensions) {
            volume::TreeEntry entry;
            platform::SourceStat stat;
            if (!entryOf(path, child, entries[i].link, entry, stat)) continue;
            planned.metadata.hostPath = child;
            planned.metadata.mode = entry.mode;
            planned.metadata.mtime = entry.mtime;
            if (stat.links > 1) {
                // Groups are numbered from 1 as their first file is met. emplace changes nothing
                // for a known device and inode, so a second name of the first such file gets 1
                // again, while the next different one gets 2.
                auto [it, fresh] = linkGroups_.emplace(std::pair(stat.device, stat.inode),
                                                       static_cast<std::uint32_t>(linkGroups_.size() + 1));
                planned.metadata.linkGroup = it->second;
            }
        }
        group.files.push_back(std::move(planned));
    }
    // Counted before the group is moved into the plan. A group without files is dropped, save the
    // top-level one, but its subdirectories are still read below.
    std::size_t files = group.files.size();
    if (groupName.empty() || !group.files.empty()) plan_.groups.push_back(std::move(group));
    for (const auto& [i, name] : subdirectories) {
        std::string child = childOf(relative, entries[i].name);
        std::vector<std::string> emptyBelow;
        // Both sizes are taken before the descent: what stands behind them afterwards was added by
        // this branch.
        const std::size_t firstDirectory = plan_.directories.size();
        const std::size_t firstExtra = plan_.extras.size();
        std::size_t below = addDirectory(dir / entries[i].name, child, groupName + name + "\\", emptyBelow, chain);
        files += below;
        // The block keeps every directory of an empty branch, each once, behind the
        // links found in it.
        if (below == 0 && options_.extensions) {
            std::erase_if(plan_.extras, [&, k = std::size_t{0}](const volume::TreeEntry& entry) mutable {
                return k++ >= firstExtra && entry.kind == volume::EntryKind::Directory;
            });
            // addDirectory enters a directory before those below it, so the copied range has each
            // parent ahead of its children.
            plan_.extras.insert(plan_.extras.end(), plan_.directories.begin() + std::ptrdiff_t(firstDirectory),
                                plan_.directories.end());
        }
        // Only the topmost directory of an empty branch is named.
        if (below == 0 && options_.extensions) continue;
        // If a/b/c holds no file at any level, each level hands up only its own name and drops
        // emptyBelow, so the root's call ends up with a alone and one warning is given.
        if (below == 0)
            emptyDirectories.push_back(child);
        else
            emptyDirectories.insert(emptyDirectories.end(), emptyBelow.begin(), emptyBelow.end());
    }
    chain_.pop_back();
    return files;
}

}  // namespace

// Warnings alone do not fail the build. After a failure the plan still holds what was read up to
// the end, so a caller must go by the status and not by the plan.
BuildStatus readSourceTree(const fs::path& root, const SourceOptions& options, VolumePlan& plan,
                           SourceReport& report) {
    plan = VolumePlan{};
    report = SourceReport{};
    std::error_code ec;
    // The root may be a link: the user named it.
    if (!fs::is_directory(root, ec)) {
        report.problems.push_back(quoted(root) + (fs::exists(root, ec) ? " is not a directory" : " does not exist"));
    } else {
        TreeReader reader(options, plan, report);
        std::vector<std::string> emptyDirectories;
        plan.extensions = options.extensions;
        reader.addDirectory(root, "", "", emptyDirectories, {});
        for (const std::string& dir : emptyDirectories)
            report.warnings.push_back(quoted(root / dir) +
                                      " holds no file to pack and is left out: a volume makes directories only "
                                      "for the files in them");
        for (const std::string& pattern : reader.unusedPatterns())
            report.warnings.push_back("--exclude '" + pattern + "' matched nothing");
    }
    if (report.problems.empty()) return BuildStatus::success();
    std::string message;
    // One problem a line, with no line break at the end.
    for (const std::string& text : report.problems) message += (message.empty() ? "" : "\n") + text;
    return BuildStatus::failure(message);
}

// The warnings and mapped names go into a local report and are lost to the caller; only the
// problems come back, in the status's message.
BuildStatus readSourceTree(const fs::path& root, VolumePlan& plan, const fs::path& leaveOut) {
    SourceOptions options;
    if (!leaveOut.empty())
        options.isOwnOutput = [&leaveOut](const fs::path& path) {
            std::error_code ec;
            return fs::equivalent(path, leaveOut, ec);
        };
    SourceReport report;
    return readSourceTree(root, options, plan, report);
}

}  // namespace sfx::pack
