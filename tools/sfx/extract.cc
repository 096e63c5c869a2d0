// sfx extract: volumes, or a whole set given its first volume, into a directory, as a
// modern tool extracts: patterns, existing files kept, damaged files never left under
// their names, several cores, a progress bar on a terminal.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "counts.h"
#include "progress_bar.h"
#include "stdout_tree.h"
#include "common/start_thread.h"
#include "extract/extractor.h"
#include "platform/extract_files.h"
#include "reader/display_name.h"
#include "reader/volume_file.h"

namespace sfx::tool {
namespace {

namespace fs = std::filesystem;

// The destination as the summary names it.
std::string destinationText(const fs::path& destination, bool given) {
    // Without -C the path is ".", which would read badly in "into %s" and "no space left in %s";
    // these words fit both.
    return given ? reader::escapeName(destination.string()) : "the current directory";
}

// The one line for every file that was not written because the run stopped.
void printStop(const extract::ExtractReport& report, const std::string& destination, std::size_t notWritten) {
    // What report.limit holds depends on the stop: the --max-size for PastMaxSize, the free bytes
    // for NoRoom. Those two say that nothing was written; DiskFull comes midway, so it alone uses
    // notWritten.
    switch (report.stop) {
        case extract::Stop::None: return;
        case extract::Stop::PastMaxSize:
            std::fprintf(stderr,
                         "sfx extract: error: the files selected unpack to %s bytes, more than --max-size %s; "
                         "nothing was written: select fewer files, or raise --max-size\n",
                         counted(report.total).c_str(), counted(report.limit).c_str());
            return;
        case extract::Stop::NoRoom:
            std::fprintf(stderr,
                         "sfx extract: error: the files selected unpack to %s bytes, and %s has %s bytes free; "
                         "nothing was written: free space there, or select fewer files\n",
                         counted(report.total).c_str(), destination.c_str(), counted(report.limit).c_str());
            return;
        case extract::Stop::DiskFull:
            std::fprintf(stderr, "sfx extract: error: no space left in %s: stopped there, %s not written\n",
                         destination.c_str(), counted(notWritten, "file", "files").c_str());
            return;
    }
}

// Passes over the results once, naming files and counting outcomes, then gives warnings, problems
// and the reason for a stop. quiet is looked at only after that, so under -q errors, warnings and
// kept files are still told, on standard error.
void printReport(const extract::ExtractReport& report, const std::string& destination, bool verbose, bool quiet) {
    // Indexed by the value of the outcome, with room for the values 0 to 6. An enumerator beyond
    // them would be counted past the end of the array, so the array must grow with the
    // enumeration.
    std::size_t count[7] = {};
    std::uint64_t bytes = 0, stored = 0;
    for (const extract::FileResult& file : report.files) {
        ++count[static_cast<int>(file.outcome)];
        // Only for the lines that name the file as stored.
        auto shown = [&] { return reader::escapeName(file.longPath.empty() ? file.storedPath : file.longPath); };
        switch (file.outcome) {
            case extract::Outcome::Written:
                bytes += file.bytes;
                stored += file.stored;
                if (verbose) std::printf("  %s\n", reader::escapeName(file.outputPath).c_str());
                break;
            case extract::Outcome::Superseded:
                if (verbose) std::printf("  %s: %s\n", shown().c_str(), file.reason.c_str());
                break;
            case extract::Outcome::NotWritten: break;  // told once, by printStop
            case extract::Outcome::Kept:
                std::fprintf(stderr, "sfx extract: kept %s: %s\n", reader::escapeName(file.outputPath).c_str(),
                             file.reason.c_str());
                break;
            // Refused, Damaged and Failed end here, and so would an outcome added later: it is
            // reported as an error until it gets a case of its own.
            default:
                std::fprintf(stderr, "sfx extract: error: %s: %s: %s\n", reader::escapeName(file.volume).c_str(),
                             shown().c_str(), file.reason.c_str());
        }
    }
    for (const std::string& warning : report.warnings) std::fprintf(stderr, "sfx extract: warning: %s\n", warning.c_str());
    for (const std::string& problem : report.problems) std::fprintf(stderr, "sfx extract: error: %s\n", problem.c_str());
    using extract::Outcome;
    printStop(report, destination, count[int(Outcome::NotWritten)]);
    if (quiet) return;
    // Superseded results are taken out of the total: 10 results with 7 written, 2 superseded and 1
    // kept read "Extracted 7 of 8 files", followed later in the line by "; 1 kept as they exist".
    std::printf("Extracted %s of %s (%s) from %s into %s", counted(count[int(Outcome::Written)]).c_str(),
                counted(report.files.size() - count[int(Outcome::Superseded)], "file", "files").c_str(),
                counted(bytes, "byte", "bytes").c_str(), counted(report.volumes.size(), "volume", "volumes").c_str(),
                destination.c_str());
    // Together with Written these five make up the total above, so the numbers in the line add up;
    // Superseded is left out of both.
    const std::pair<Outcome, const char*> others[] = {{Outcome::Kept, "kept as they exist"},
                                                      {Outcome::Refused, "refused"},
                                                      {Outcome::Damaged, "damaged"},
                                                      {Outcome::Failed, "failed"},
                                                      {Outcome::NotWritten, "not written"}};
    for (const auto& [outcome, words] : others)
        if (count[int(outcome)] != 0) std::printf("; %s %s", counted(count[int(outcome)]).c_str(), words);
    std::printf(".\n");
    if (stored != 0) std::printf("%s of them stored, which the format gives no CRC to check.\n", counted(stored).c_str());
    for (const std::string& shortfall : report.setShortfalls) std::printf("%s.\n", shortfall.c_str());
    // The line appears when at least one of the three counts is not zero, so links that were all
    // refused still give "0 symbolic links made; 2 refused."
    if (report.linksMade + report.linksRefused + report.linksKept != 0) {
        std::printf("%zu symbolic link%s made", report.linksMade, report.linksMade == 1 ? "" : "s");
        if (report.linksRefused != 0) std::printf("; %zu refused", report.linksRefused);
        if (report.linksKept != 0) std::printf("; %zu kept as they exist", report.linksKept);
        std::printf(".\n");
    }
}

}  // namespace

int runExtract(std::span<char*> arguments) {
    CLI::App app("Extracts each VOLUME into DIR; given the first volume of a set (NAME_1.EXE), the\n"
                 "others too, and gives the tree back as the volume's extension block keeps it: long\n"
                 "names, modes, mtimes, symbolic and hard links, empty directories, each file checked\n"
                 "by its CRC-32C. PATTERNs select files by their long or stored paths in the shell's manner,\n"
                 "with / or \\ between components and case ignored; a pattern naming a directory\n"
                 "selects all below it. The first argument is a volume; those behind it are volumes\n"
                 "while they are volumes (sfx reads each one's trailer and directory), and the first\n"
                 "that is not, or everything behind '--', begins the patterns.\n"
                 "Exit code 0 only when every selected file was written and verified.",
                 "sfx extract");
    // Behind "--" all are patterns: CLI11 would not tell where it stood.
    std::span<char*> options = arguments;
    std::vector<std::string> explicitPatterns;
    // Only the first "--" divides the line: the parser gets what stands before it, and what stands
    // behind it is copied unparsed, so "a.exe -- -v" has a pattern "-v", and a second "--" would
    // be a pattern too.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (std::string_view(arguments[i]) == "--") {
            options = arguments.first(i);
            explicitPatterns.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
    std::vector<std::string> positionals;
    extract::ExtractRequest request;
    std::string destination = ".";
    bool verbose = false, quiet = false;
    app.add_option("VOLUME", positionals, "volumes, then the patterns: VOLUME... [--] [PATTERN...]")->required()->type_name("");
    app.add_option("-C,--directory", destination, "extract into DIR (default: the current directory), made when missing")
        ->option_text("DIR");
    app.add_flag("--overwrite", request.overwrite, "replace existing files; without it they are kept and reported");
    app.add_flag("-L,--lower-case", request.lowerCase, "write stored names in lower case (with --dos-names, or a volume without the block)");
    app.add_flag("--dos-names", request.dosNames,
                 "write the stored 8.3 names, as the volume's stub does, and no modes, mtimes or links");
    app.add_flag("-p,--same-permissions", request.samePermissions,
                 "keep the setuid, setgid and sticky bits and ignore the umask, as tar -p does");
    app.add_flag("--allow-outside-links", request.allowOutsideLinks,
                 "make symbolic links whose targets lead outside DIR too; without it they are refused");
    app.add_option("-j,--jobs", request.threads, "files decoded and written at once (default: one per processor)")
        ->check(jobCount())
        ->option_text("N");
    std::string maxSize;
    app.add_option("--max-size", maxSize,
                   "write nothing when the files selected unpack to more than SIZE bytes (k, M, G, T: powers "
                   "of 1,024); whatever it says, nothing is written when they need more than is free")
        ->option_text("SIZE");
    bool toStdout = false;
    app.add_flag("-O,--to-stdout", toStdout,
                 "write the selected files' bytes one after another to standard output, as unzip -p and tar -O "
                 "do, and nothing to DIR");
    app.add_flag("-v,--verbose", verbose, "name every file written");
    app.add_flag("-q,--quiet", quiet, "no progress bar and no summary; errors only");
    if (std::optional<int> ended = parseArguments(app, options)) return *ended;
    if (!maxSize.empty()) {
        // The test below asks whether there is a value, not whether it is zero, so "--max-size 0"
        // is accepted as a limit of 0 bytes. Text that parseSize cannot read ends the command
        // before a volume is opened.
        request.maxSize = parseSize(maxSize);
        if (!request.maxSize)
            return usageError(app, "--max-size " + reader::escapeName(maxSize) +
                                       ": give bytes, or a number with k, M, G or T (512M, 1.5G)");
    }
    // destination holds "." both by default and after "-C .", so the parser is asked which it was.
    const bool destinationGiven = app.count("-C") != 0;

    // A file that merely exists is no volume: a pattern that names a file of the
    // current directory must stay a pattern, or every file would be extracted over it.
    std::size_t i = 0;
    // The first argument is taken without being opened, so a path that is no volume is handed on
    // as a volume and not as a pattern; required() above sees to it that there is one. With A.EXE
    // B.EXE *.TXT C.EXE, where *.TXT does not open, the volumes are A.EXE and B.EXE, and C.EXE
    // becomes a pattern even if it is a volume.
    do request.volumes.push_back(positionals[i++]);
    while (i < positionals.size() && reader::openVolumeFile(positionals[i]).status == reader::VolumeStatus::Ok);
    request.patterns.assign(positionals.begin() + static_cast<std::ptrdiff_t>(i), positionals.end());
    request.patterns.insert(request.patterns.end(), explicitPatterns.begin(), explicitPatterns.end());
    request.destination = destination;

    extract::Progress progress;
    extract::ExtractReport report;
    // On standard output the files come in stored order, on one thread, and nothing
    // else comes there.
    StdoutTree standardOutput;
    if (toStdout) {
        request.threads = 1;
        quiet = true;
    }
    // This has to follow the block above, which may set quiet. The terminal asked about is
    // standard error, so redirecting standard output alone does not take the bar away.
    const bool bar = !quiet && platform::standardErrorIsTerminal();
    // Set by the extracting thread and polled by this one, hence atomic.
    std::atomic<bool> done{false};
    // Runs either on the worker or on this thread and captures by reference, so what it uses must
    // outlive the join below. done is set after report is assigned; while the worker runs, only
    // progress and done may be read here.
    auto extractAll = [&] {
        report = extract::extractVolumes(request, progress, toStdout ? &standardOutput : nullptr);
        done = true;
    };
    // The bar is drawn here while a thread extracts; where the host will not start
    // that thread, the volumes are extracted all the same, without a bar.
    std::vector<std::thread> worker;
    // Without a bar startThread is not even tried. When it returns false nothing has been
    // extracted yet, and the else branch does the work on this thread.
    if (bar && common::startThread(worker, extractAll)) {
        ProgressBar drawn(0, true);
        while (!done) {
            // The bar begins with a total of 0 and is given the current one on each round, since
            // progress is filled in while the worker runs. Because of the 100 ms sleep the end of
            // the extraction can be noticed about that much late.
            drawn.setTotal(progress.bytesTotal);
            drawn.update(progress.bytesDone,
                         counted(progress.filesDone) + " of " + counted(progress.filesTotal, "file", "files"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        drawn.finish();
        // Must come before report is read and before worker is destroyed: a std::thread destroyed
        // while still joinable ends the program.
        worker.front().join();
    } else {
        extractAll();
    }
    printReport(report, destinationText(request.destination, destinationGiven), verbose, quiet);
    std::fflush(stdout);
    return report.ok() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace sfx::tool
