/*
 * Finds the later volumes of a set by counting up from a first name that ends in _1, stopping at
 * the first number with no file. findVolumeSet builds each name, and findEntry tries it as given
 * before it scans the directory for one that differs only in case.
 */
#include "reader/volume_set.h"

#include <cctype>
#include <string>
#include <system_error>

namespace sfx::reader {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The entry of `directory` named `name`, exactly or else whatever its case.
bool findEntry(const fs::path& directory, const std::string& name, fs::path& found) {
    std::error_code error;
    if (fs::is_regular_file(directory / name, error)) {
        found = directory / name;
        return true;
    }
    const std::string wanted = upper(name);
    // A bare file name has an empty parent path, hence the ".". A directory that cannot be opened
    // yields no entries, so the name counts as not found.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory.empty() ? "." : directory, error)) {
        if (upper(entry.path().filename().string()) != wanted || !entry.is_regular_file(error)) continue;
        found = directory / entry.path().filename();
        return true;
    }
    return false;
}

}  // namespace

std::vector<fs::path> findVolumeSet(const fs::path& first) {
    std::vector<fs::path> set{first};
    const std::string stem = first.stem().string();
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || stem.substr(underscore + 1) != "1") return set;
    // Keeps the underscore: "DISK_1.EXE" gives "DISK_", then "DISK_2.EXE".
    const std::string base = stem.substr(0, underscore + 1);
    const std::string extension = first.extension().string();
    for (unsigned number = 2;; ++number) {
        fs::path next;
        if (!findEntry(first.parent_path(), base + std::to_string(number) + extension, next)) break;
        set.push_back(next);
    }
    return set;
}

}  // namespace sfx::reader
