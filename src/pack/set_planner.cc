/*
 * Turns a size text into a byte limit, builds and recognises numbered volume names, and keeps
 * running totals for the volume being filled. The planner's totals cover directory, members and
 * reserved bytes; a file is first tested against them, then added, and starting another volume
 * resets them. Testing changes nothing, so the caller decides when to move on.
 */
#include "pack/set_planner.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "pack/volume_writer.h"
#include "volume/volume_layout.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

// Bytes a formatted DOS floppy holds: its clusters times their size.
struct FloppySize {
    std::string_view name;
    std::uint64_t bytes;
};
constexpr FloppySize FLOPPY_SIZES[] = {
    {"360k", 354 * 1024}, {"720k", 713 * 1024}, {"1.2M", 2371 * 512}, {"1.44M", 2847 * 512}};

constexpr std::uint64_t MAX_VOLUME_SIZE = 0xFFFFFFFF;
// The empty top-level group: nextGroupOffset, the empty name and the terminator.
constexpr std::uint64_t EMPTY_GROUP_SIZE = volume::emptyGroupSize(0);

}  // namespace

std::optional<std::uint64_t> parseVolumeSize(std::string_view text) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // Floppy names are matched before the suffix is read: as a plain number "1.44M" would give
    // 1,509,949 bytes, more than the 1,457,664 in the table.
    for (const FloppySize& floppy : FLOPPY_SIZES)
        if (std::equal(text.begin(), text.end(), floppy.name.begin(), floppy.name.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return floppy.bytes;
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1024;
    if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) unit = 1024 * 1024;
    if (!text.empty() && (text.back() == 'g' || text.back() == 'G')) unit = 1024 * 1024 * 1024;
    if (unit != 1) text.remove_suffix(1);
    std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // A fraction of a byte makes no sense: fractions come with a unit.
    if (whole.empty() || (dot != std::string_view::npos && (fraction.empty() || unit == 1)) || fraction.size() > 6)
        return std::nullopt;
    std::uint64_t integer = 0, decimals = 0, scale = 1;
    // A part must be digits to its end, so a sign, a stray letter or a second dot fails, as does a
    // value too large for 64 bits.
    auto digits = [](std::string_view part, std::uint64_t& value) {
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return error == std::errc() && end == part.data() + part.size();
    };
    if (!digits(whole, integer) || (!fraction.empty() && !digits(fraction, decimals))) return std::nullopt;
    // The scale follows the digits written, so leading zeros count: "1.05M" has decimals 5 and
    // scale 100, adding 52,428 bytes to 1,048,576.
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // Bounding the integer before multiplying keeps the product below 2^62 even with the G suffix,
    // so the sum cannot wrap.
    if (integer > MAX_VOLUME_SIZE) return std::nullopt;
    std::uint64_t bytes = integer * unit + decimals * unit / scale;
    // A tiny fraction can round down to nothing, as "0.0001k" does, and is refused like a plain
    // zero.
    if (bytes == 0 || bytes > MAX_VOLUME_SIZE) return std::nullopt;
    return bytes;
}

// Only the last extension is split off: "a.b.exe" with number 2 gives "a.b_2.exe".
fs::path setVolumePath(const fs::path& output, std::size_t number) {
    fs::path name = output.stem();
    name += "_" + std::to_string(number);
    name += output.extension();
    return output.parent_path() / name;
}

bool isSetVolumeName(std::string_view name, const fs::path& output) {
    std::string stem = output.stem().string() + "_";
    std::string extension = output.extension().string();
    // Requiring more than both lengths together leaves at least one character for the number,
    // which the last line's index relies on.
    if (name.size() <= stem.size() + extension.size() || !name.starts_with(stem) || !name.ends_with(extension))
        return false;
    std::string_view number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // Numbers are written without leading zeros, so "_02" is not a name of the set.
    return number[0] != '0';
}

SetPlanner::SetPlanner(std::uint64_t volumeSize, std::uint64_t stubSize, std::uint64_t blockBytes)
    : volumeSize_(volumeSize), stubSize_(stubSize), blockBytes_(blockBytes) {
    nextVolume();
}

void SetPlanner::nextVolume() {
    directorySize_ = volume::DIRECTORY_HEADER_SIZE + EMPTY_GROUP_SIZE;
    memberBytes_ = 0;
    // Reserved bytes restart from the fixed block cost; what was added for the previous volume's
    // files does not carry over.
    reserved_ = blockBytes_;
    files_ = 0;
    // Forgetting the group makes one that continues into this volume pay for its entry again,
    // while the empty name matches the top-level group already counted.
    lastGroup_.clear();
}

// Two files in a row in one group pay for two records but a single group entry.
std::uint64_t SetPlanner::directorySizeWith(const std::string& groupName, const std::string& fileName) const {
    std::uint64_t size = directorySize_ + volume::recordSize(fileName.size());
    if (groupName != lastGroup_) size += volume::emptyGroupSize(groupName.size());
    return size;
}

std::uint64_t SetPlanner::volumeSizeWith(const std::string& groupName, const std::string& fileName,
                                         std::uint64_t memberSize) const {
    return stubSize_ + directorySizeWith(groupName, fileName) + memberBytes_ + memberSize + reserved_ +
           volume::TRAILER_SIZE;
}

// Uses the fixed block cost instead of the running reserve, so the result stays the same as files
// are added.
std::uint64_t SetPlanner::emptyVolumeSize() const {
    return stubSize_ + volume::DIRECTORY_HEADER_SIZE + EMPTY_GROUP_SIZE + blockBytes_ + volume::TRAILER_SIZE;
}

// Both limits are inclusive. The extra bytes are passed along with the member's size because the
// volume total has no separate term for them.
bool SetPlanner::fits(const std::string& groupName, const std::string& fileName, std::uint64_t memberSize,
                      std::uint64_t extraBytes) const {
    return directorySizeWith(groupName, fileName) <= MAX_DIRECTORY_SIZE &&
           volumeSizeWith(groupName, fileName, memberSize + extraBytes) <= volumeSize_;
}

void SetPlanner::add(const std::string& groupName, const std::string& fileName, std::uint64_t memberSize,
                     std::uint64_t extraBytes) {
    // This must come before the last group is updated, or a new group would look already counted.
    // No limit is checked here; that is left to fits().
    directorySize_ = directorySizeWith(groupName, fileName);
    memberBytes_ += memberSize;
    reserved_ += extraBytes;
    lastGroup_ = groupName;
    ++files_;
}

}  // namespace sfx::pack
