#include "platform/posix_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "common/dos_upper.h"

namespace sfx::platform {

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string PosixEntries::find(int dir, const std::string& component) {
    struct stat st;
    if (fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return component;
    const auto* entries = listingOf(dir);
    if (entries == nullptr) return component;
    auto found = entries->find(component);
    return found == entries->end() ? component : found->second;
}

void PosixEntries::note(int dir, const std::string& name) {
    struct stat st;
    if (fstat(dir, &st) != 0) return;
    auto it = listings_.find({st.st_dev, st.st_ino});
    if (it == listings_.end()) return;
    it->second.entries.try_emplace(common::dosUpper(name), name);
    it->second.changed = st.st_mtim;
}

const std::map<std::string, std::string>* PosixEntries::listingOf(int dir) {
    struct stat st;
    if (fstat(dir, &st) != 0) return nullptr;
    Listing& listing = listings_[{st.st_dev, st.st_ino}];
    if (listing.listed && sameTime(listing.changed, st.st_mtim)) return &listing.entries;
    listing.entries.clear();
    listing.changed = st.st_mtim;
    listing.listed = false;
    int handle = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return nullptr;
    DIR* entries = fdopendir(handle);
    if (entries == nullptr) {
        close(handle);
        return nullptr;
    }
    while (dirent* entry = readdir(entries)) {
        std::string_view name = entry->d_name;
        auto [found, added] = listing.entries.try_emplace(common::dosUpper(name), name);
        if (!added && name < found->second) found->second = std::string(name);
    }
    closedir(entries);
    listing.listed = true;
    return &listing.entries;
}

}  // namespace sfx::platform
