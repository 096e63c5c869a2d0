// sfx test: every member of each volume decoded, nothing written; both CRCs, the
// directoryCrc and the structure checked. One line per file, then a summary.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "counts.h"
#include "reader/directory_listing.h"
#include "reader/display_name.h"
#include "reader/volume_check.h"

namespace sfx::tool {
namespace {

// Puts "; " before each text once the line has content, so "a" and "b" give "a; b" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
    std::string line;
    for (const std::string& text : texts) line += (line.empty() ? "" : "; ") + text;
    return line;
}

// True when all is well.
bool testVolume(const std::string& path, unsigned threads, bool quiet) {
    // The escaped form is for messages only; the file is opened by the path as given.
    const std::string shown = reader::escapeName(path);
    reader::OpenedVolume opened = reader::openVolumeFile(path);
    // The listing and the check below read opened.volume, so a volume that did not open as Ok ends
    // here, with its reason on standard error and none of the summary lines.
    if (opened.status != reader::VolumeStatus::Ok) {
        std::fprintf(stderr, "sfx test: error: %s: %s\n", shown.c_str(), reader::describeOpenFailure(opened).c_str());
        return false;
    }
    const reader::DirectoryListing listing = reader::listDirectory(opened.volume);
    const reader::VolumeCheck check = reader::checkVolume(opened.volume, listing, threads);

    if (!quiet) std::printf("Testing %s\n", shown.c_str());
    std::uint64_t stored = 0;
    for (const reader::CheckedFile& file : check.files) {
        // Added before the quiet skip, so that the summary also counts files whose lines are not
        // printed.
        stored += file.stored;
        if (quiet && file.ok()) continue;
        const std::string name = reader::escapeName(file.path) +
                                 (file.longPath.empty() ? "" : " (" + reader::escapeName(file.longPath) + ")");
        // A name shorter than 30 bytes is padded to line up the results; a longer one is printed
        // whole and pushes its result to the right.
        if (file.ok())
            std::printf("    testing: %-30s OK%s%s%s\n", name.c_str(), file.notes.empty() ? "" : " (",
                        joined(file.notes).c_str(), file.notes.empty() ? "" : ")");
        else
            std::printf("    testing: %-30s FAILED: %s\n", name.c_str(), joined(file.problems).c_str());
    }
    // Printed under --quiet too, since these belong to the volume and not to one file's line.
    for (const std::string& problem : check.problems) std::printf("    volume:  %s\n", problem.c_str());

    std::uint64_t unpacked = 0;
    // Only members with status Ok count, so the unpacked size in the header of any other member
    // reaches neither the warning nor the summary.
    for (const reader::ListedGroup& group : listing.groups)
        for (const reader::ListedFile& file : group.files)
            if (file.member.status == reader::MemberStatus::Ok) unpacked += file.member.header.unpackedSize;
    // A warning only: it goes to standard error and leaves the result of the test as it is.
    if (const std::string warning = expansionWarning(unpacked, opened.volume.size()); !warning.empty())
        std::fprintf(stderr, "sfx test: warning: %s: %s\n", shown.c_str(), warning.c_str());

    const std::uint64_t failed = check.failedFiles();
    // The extension block is asked about first: with one, the note names its CRC-32C even when
    // stored is 0. Without one, a stored count of 0 leaves the note empty, and any other count is
    // reported.
    const std::string storedNote =
        check.block ? ", each checked by the CRC-32C of the extension block"
        : stored == 0 ? "" : ", " + counted(stored) + " stored, which the format gives no CRC";
    if (check.ok()) {
        std::printf("No errors detected in %s: %s, %s unpacked%s.\n", shown.c_str(),
                    counted(check.files.size(), "file", "files").c_str(), counted(unpacked, "byte", "bytes").c_str(),
                    storedNote.c_str());
        return true;
    }
    std::printf("Errors in %s: %s of %s failed, %s of the volume%s.\n", shown.c_str(), counted(failed).c_str(),
                counted(check.files.size(), "file", "files").c_str(),
                counted(check.problems.size(), "problem", "problems").c_str(), storedNote.c_str());
    return false;
}


}  // namespace

int runTest(std::span<char*> arguments) {
    CLI::App app("Decodes every member of each VOLUME without writing anything, and checks both CRCs,\n"
                 "the directoryCrc that the stub ignores, and the structure: the group chain reaches\n"
                 "directorySize, no member runs past the file or overlaps another, every name is one the\n"
                 "stub can create. Exit code 0 only when all is well.",
                 "sfx test");
    std::vector<std::string> volumes;
    unsigned threads = 0;
    bool quiet = false;
    app.add_option("VOLUME", volumes, "a volume, whatever stub it carries")->required();
    app.add_option("-j,--jobs", threads, "members decoded at once (default: one per processor)")->check(jobCount());
    app.add_flag("-q,--quiet", quiet, "print only the files that fail and the summary");
    if (std::optional<int> ended = parseArguments(app, arguments)) return *ended;

    bool allWell = true;
    const std::vector<std::string> found = withTheirSets("test", volumes, allWell);
    // testVolume stands left of && so that it runs for every volume, even after one has failed;
    // with the operands swapped, the first failure would skip the rest. Once false, allWell stays
    // false.
    for (const std::string& path : found) allWell = testVolume(path, threads, quiet) && allWell;
    std::fflush(stdout);
    return allWell ? EXIT_OK : EXIT_FAILED;
}

}  // namespace sfx::tool
