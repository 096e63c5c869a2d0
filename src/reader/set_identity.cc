/*
 * Turns the given volume paths into a list to read, with problems and warnings, by the footer each
 * volume carries. Each path goes through add, which reads the footer, gathers the other volumes of
 * its set in a map ordered by number, and hands them to take, the one place where a path enters
 * the list. State builds up from path to path, so a set met once is not searched again and a file
 * met twice is read once. Calling result moves that state out, so it must come last.
 */
#include "reader/set_identity.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "platform/extract_files.h"
#include "reader/display_name.h"
#include "reader/extension_block.h"
#include "reader/volume_file.h"
#include "reader/volume_set.h"

namespace sfx::reader {
namespace {

namespace fs = std::filesystem;

// ok stays false until each check in footerOf has passed; the id, number, count and files mean
// something only then.
struct Footer {
    bool ok = false;
    std::string why;  // when not: what the file is instead
    std::array<std::uint8_t, 8> id{};
    std::uint16_t number = 0, count = 0;
    std::uint32_t files = 0;
};

Footer footerOf(const fs::path& path) {
    Footer footer;
    const OpenedVolume opened = openVolumeFile(path);
    if (opened.status != VolumeStatus::Ok) {
        footer.why = "it is no whole volume (" + describeOpenFailure(opened) + "): truncated or damaged";
        return footer;
    }
    const ExtensionBlock block = readBlockFooter(opened.volume);
    if (!block.ok()) {
        footer.why = block.status == BlockStatus::Absent
                         ? "it carries no extension block: truncated, or no volume of this build"
                         : "its extension block " + block.problem;
        return footer;
    }
    footer = {true, "", block.setId, block.volumeNumber, block.volumeCount, block.setFiles};
    return footer;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The entry of `directory` named `name`, exactly or else whatever its case.
std::optional<fs::path> findEntry(const fs::path& directory, const std::string& name) {
    std::error_code error;
    // The exact name is tried first, so where case matters DOCS_1.EXE wins over docs_1.exe when
    // both exist. A directory that cannot be opened gives an empty iteration below, hence no
    // entry.
    if (fs::is_regular_file(directory / name, error)) return directory / name;
    const std::string wanted = upper(name);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory.empty() ? "." : directory, error))
        if (upper(entry.path().filename().string()) == wanted && entry.is_regular_file(error))
            return directory / entry.path().filename();
    // An empty directory was iterated as ".", but matches are joined to the empty path, so they
    // come back as bare file names.
    return std::nullopt;
}

// The numbered name's parts: "DOCS_2.EXE" gives "DOCS_", 2 and ".EXE".
bool splitNumbered(const fs::path& path, std::string& base, unsigned& number, std::string& extension) {
    const std::string stem = path.stem().string();
    const std::size_t underscore = stem.rfind('_');
    // A leading zero is refused because the sibling names are rebuilt with std::to_string, which
    // would never give DOCS_02.
    if (underscore == std::string::npos || underscore + 1 == stem.size() || stem[underscore + 1] == '0') return false;
    // Five digits pass and a sixth is refused. That covers 65535, the highest 16-bit volume
    // number, and keeps std::stoul below from overflowing.
    for (std::size_t i = underscore + 1; i < stem.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(stem[i])) || i - underscore > 5) return false;
    base = stem.substr(0, underscore + 1);
    number = static_cast<unsigned>(std::stoul(stem.substr(underscore + 1)));
    extension = path.extension().string();
    return true;
}

// For a volume of a larger set, take updates volumes_, places_ and the found list of its KnownSet
// together; adding to one of them elsewhere would put them out of step.
class Resolver {
public:
    void add(const fs::path& path) {
        const Footer footer = footerOf(path);
        // Without a usable footer there is no id to match by, so names must do. With a count of 1
        // there are no others to look for, and the path is taken alone.
        if (!footer.ok || footer.count <= 1) {
            // Found by names alone, as a volume without the block always was.
            for (const fs::path& volume : footer.ok ? std::vector<fs::path>{path} : findVolumeSet(path))
                take(volume, std::nullopt);
            return;
        }
        // A set already resolved from another of its volumes.
        for (const KnownSet& known : sets_)
            if (known.id == footer.id && known.count == footer.count) return;
        // The entry stays in sets_ even when volumes turn out to be missing, so another volume of
        // the same set given later stops at the check above and does not repeat the search.
        KnownSet* set = setOf(footer);
        // The set's volumes in their order, whichever of them was given.
        std::map<unsigned, std::pair<fs::path, Footer>> members{{footer.number, {path, footer}}};
        std::string base, extension;
        unsigned number = 0;
        // A renamed volume may still end in a number. If DOCS_2.EXE says in its footer that it is
        // volume 3, its name is no pattern for the others, and they are looked for by identity
        // alone.
        const bool numbered = splitNumbered(path, base, number, extension) && number == footer.number;
        const fs::path directory = path.parent_path();
        for (unsigned i = 1; i <= footer.count; ++i) {
            if (i == footer.number || std::count(set->found.begin(), set->found.end(), i)) continue;
            // This hides the member function of the same name and only fills the map. Files enter
            // volumes_ after the loop, in order of number and not of discovery.
            auto take = [&](const fs::path& volume, const Footer& found) { members.emplace(i, std::pair(volume, found)); };
            const std::string name = numbered ? base + std::to_string(i) + extension : "";
            std::optional<fs::path> candidate = numbered ? findEntry(directory, name) : std::nullopt;
            std::string why;
            if (candidate) {
                const Footer other = footerOf(*candidate);
                // The id alone would not do: a copy of volume 1 saved under the name of volume 2
                // has the right id and count but the wrong number.
                if (other.ok && other.id == footer.id && other.number == i && other.count == footer.count) {
                    take(*candidate, other);
                    continue;
                }
                why = !other.ok ? other.why
                      : other.id != footer.id
                          ? "it belongs to another set (" + setIdText(other.id) + ", not " + setIdText(footer.id) + ")"
                          : "it is volume " + std::to_string(other.number) + " of " + std::to_string(other.count);
                // Recorded before the search by identity, so a wrong file under the expected name
                // is reported even if the real volume is then found under another name.
                problems_.push_back(escapeName(candidate->string()) + " is not volume " + std::to_string(i) +
                                    " of the set of " + escapeName(path.string()) + ": " + why);
            }
            // Renamed, perhaps: any file of the directory that is that volume.
            if (std::optional<fs::path> found = findByIdentity(directory, footer, i)) {
                take(*found, footerOf(*found));
                continue;
            }
            set = setOf(footer);
            const std::string shown = numbered ? escapeName((directory / name).string()) : "volume " + std::to_string(i);
            // A wrong candidate already has its problem from above, so only a plain absence adds
            // one here. The missing list gets its line in both cases.
            if (!candidate) problems_.push_back("volume " + std::to_string(i) + " of the set of " +
                                                escapeName(path.string()) + " is missing" +
                                                (numbered ? " (" + shown + ")" : ""));
            set->missing.push_back("volume " + std::to_string(i) + " (" + shown + ") " +
                                             (candidate ? "is unusable: " + why : "is missing"));
        }
        // The map is walked by ascending number: given volume 2 of 3, the order is 1, 2, 3.
        for (auto& [number, member] : members) take(member.first, member.second);
        // A volume beyond the count is left from an earlier, longer build; one of this
        // set's own there is a copy.
        for (unsigned i = footer.count + 1; numbered; ++i) {
            std::optional<fs::path> left = findEntry(directory, base + std::to_string(i) + extension);
            if (!left) break;
            // A leftover path is told of once, even when sets that share a base name both come to
            // it; the search still goes on to the next number.
            if (!warned_.insert(left->string()).second) continue;
            const Footer other = footerOf(*left);
            if (other.ok && other.id == footer.id)
                problems_.push_back(escapeName(left->string()) + " is a copy of volume " + std::to_string(other.number) +
                                    " of the set of " + escapeName(path.string()) + ", which has " +
                                    std::to_string(footer.count) + " volumes; it is not read");
            else
                warnings_.push_back(escapeName(left->string()) + " is ignored: the set of " +
                                    escapeName(path.string()) + " has " + std::to_string(footer.count) +
                                    " volumes, so it is left from an earlier build");
        }
    }

    ResolvedVolumes result() {
        ResolvedVolumes resolved;
        resolved.volumes = std::move(volumes_);
        // Each problem once, however many of a set's volumes were given.
        std::set<std::string> told;
        for (std::string& problem : problems_)
            if (told.insert(problem).second) resolved.problems.push_back(std::move(problem));
        resolved.warnings = std::move(warnings_);
        resolved.sets = std::move(sets_);
        return resolved;
    }

private:
    // Id and count are matched together, so the same id with another count gets its own entry. The
    // pointer holds only until sets_ next grows.
    KnownSet* setOf(const Footer& footer) {
        for (KnownSet& set : sets_)
            if (set.id == footer.id && set.count == footer.count) return &set;
        sets_.push_back({footer.id, footer.count, footer.files, {}, {}});
        return &sets_.back();
    }

    std::optional<fs::path> findByIdentity(const fs::path& directory, const Footer& footer, unsigned number) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.empty() ? "." : directory, error)) {
            // Directories and files under 52 bytes are passed over without being opened as
            // volumes.
            if (!entry.is_regular_file(error) || entry.file_size(error) < 52) continue;
            const Footer other = footerOf(entry.path());
            // The file's name plays no part in the match, which is what lets a renamed volume be
            // found. The first match ends the search.
            if (other.ok && other.id == footer.id && other.number == number && other.count == footer.count)
                return directory / entry.path().filename();
        }
        return std::nullopt;
    }

    // Each file once, whatever names it goes by; each volume of a set once.
    void take(const fs::path& path, const std::optional<Footer>& footer) {
        platform::FileIdentity identity;
        const bool known = platform::identityOf(path, identity);
        // insert fails for a file already taken. Two paths with one identity count as one file;
        // where no identity can be had, the path as spelled is compared instead.
        if (known ? !seen_.insert(identity).second : !seenPaths_.insert(path).second) return;
        if (footer && footer->ok && footer->count > 1) {
            // The first file to claim an id and number keeps the place, and a later one is
            // reported but not read. The count is not part of the key.
            auto [first, fresh] = places_.emplace(std::pair(footer->id, footer->number), path);
            if (!fresh) {
                problems_.push_back(escapeName(path.string()) + " and " + escapeName(first->second.string()) +
                                    " are both volume " + std::to_string(footer->number) + " of one set; " +
                                    escapeName(path.string()) + " is not read");
                return;
            }
            setOf(*footer)->found.push_back(footer->number);
        }
        volumes_.push_back(path);
    }

    std::vector<fs::path> volumes_;
    std::vector<std::string> problems_, warnings_;
    std::vector<KnownSet> sets_;
    std::set<platform::FileIdentity> seen_;
    std::set<fs::path> seenPaths_;
    std::set<std::string> warned_;
    std::map<std::pair<std::array<std::uint8_t, 8>, std::uint16_t>, fs::path> places_;
};

}  // namespace

ResolvedVolumes resolveVolumes(const std::vector<fs::path>& given) {
    Resolver resolver;
    for (const fs::path& path : given) resolver.add(path);
    return resolver.result();
}

// Given volume 2 of 3 twice, the result is 2, 2, 1, 3: the given paths stay untouched, and the
// resolved list adds only files whose identity is not among them.
ResolvedVolumes givenWithTheirSets(const std::vector<fs::path>& given) {
    ResolvedVolumes resolved = resolveVolumes(given);
    std::vector<fs::path> volumes = given;
    std::set<platform::FileIdentity> named;
    for (const fs::path& path : given)
        if (platform::FileIdentity identity; platform::identityOf(path, identity)) named.insert(identity);
    // A resolved volume whose identity cannot be had is not added, since it could not be told from
    // one already given.
    for (const fs::path& path : resolved.volumes)
        if (platform::FileIdentity identity; platform::identityOf(path, identity) && !named.count(identity))
            volumes.push_back(path);
    resolved.volumes = std::move(volumes);
    return resolved;
}

}  // namespace sfx::reader
