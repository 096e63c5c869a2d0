#include "pack/source_tree.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pack/dos_name.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    fs::file_status status;
};

BuildStatus listDirectory(const fs::path& dir, std::vector<Entry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        entries.push_back({it->path().filename().string(), status});
    }
    if (ec) return BuildStatus::failure("cannot read " + quoted(dir) + ": " + ec.message());
    // std::string compares as unsigned bytes: a bytewise order, whatever the locale.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return BuildStatus::success();
}

BuildStatus addDirectory(const fs::path& dir, const std::string& groupName, const fs::path& leaveOut,
                         VolumePlan& plan) {
    std::vector<Entry> entries;
    if (BuildStatus listed = listDirectory(dir, entries); !listed.ok) return listed;

    PlannedGroup group{groupName, {}};
    std::vector<std::pair<fs::path, std::string>> subdirectories;
    std::map<std::string, std::string> taken;  // DOS name -> the host name that took it
    for (const Entry& entry : entries) {
        fs::path path = dir / entry.name;
        if (fs::is_symlink(entry.status))
            return BuildStatus::failure(quoted(path) +
                                        " is a symbolic link; a volume holds only regular files and directories");
        bool isFile = fs::is_regular_file(entry.status);
        std::error_code same;
        if (isFile && !leaveOut.empty() && fs::equivalent(path, leaveOut, same)) continue;
        if (!isFile && !fs::is_directory(entry.status))
            return BuildStatus::failure(quoted(path) +
                                        " is a special file; a volume holds only regular files and directories");
        std::string reason;
        std::optional<std::string> dosName = toDosName(entry.name, reason);
        if (!dosName) return BuildStatus::failure("the name of " + quoted(path) + " " + reason);
        auto [clash, fresh] = taken.emplace(*dosName, entry.name);
        if (!fresh)
            return BuildStatus::failure(quoted(path) + " and " + quoted(dir / clash->second) +
                                        " both become the DOS name " + *dosName);
        if (!isFile) {
            subdirectories.emplace_back(path, *dosName);
            continue;
        }
        std::error_code ec;
        std::uintmax_t size = fs::file_size(path, ec);
        if (ec) return BuildStatus::failure("cannot read " + quoted(path) + ": " + ec.message());
        if (size > MAX_FILE_SIZE)
            return BuildStatus::failure(quoted(path) + " is larger than a volume can hold (4 GiB - 1 bytes)");
        std::size_t length = groupName.size() + dosName->size();
        if (length > DOS_PATH_CHARACTERS)
            return BuildStatus::failure("the path " + groupName + *dosName + " of " + quoted(path) + " has " +
                                        std::to_string(length) + " characters, more than the " +
                                        std::to_string(DOS_PATH_CHARACTERS) + " a DOS path holds");
        group.files.push_back({*dosName, path, size});
    }
    if (groupName.empty() || !group.files.empty()) plan.groups.push_back(std::move(group));
    for (const auto& [path, dosName] : subdirectories)
        if (BuildStatus added = addDirectory(path, groupName + dosName + "\\", leaveOut, plan); !added.ok) return added;
    return BuildStatus::success();
}

}  // namespace

BuildStatus readSourceTree(const fs::path& root, VolumePlan& plan, const fs::path& leaveOut) {
    plan = VolumePlan{};
    std::error_code ec;
    // The root may be a link: the user named it.
    if (!fs::is_directory(root, ec))
        return BuildStatus::failure(quoted(root) + " is not a directory");
    return addDirectory(root, "", leaveOut, plan);
}

}  // namespace sfx::pack
