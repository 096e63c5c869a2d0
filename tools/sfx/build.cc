// sfx build: a volume, or a set of volumes, from a directory tree; each file packed,
// or stored where packing does not make it smaller, on several threads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_summary.h"
#include "cli.h"
#include "commands.h"
#include "common/dos_upper.h"
#include "pack/levels.h"
#include "pack/optimal_parse.h"
#include "pack/packed_member.h"
#include "pack/set_planner.h"
#include "pack/self_name_writer.h"
#include "pack/set_writer.h"
#include "pack/source_tree.h"
#include "pack/stub.h"
#include "pack/volume_writer.h"
#include "platform/builder_files.h"
#include "progress_bar.h"
#include "reader/stub_name.h"
#include "reader/stub_target.h"
#include "reader/volume_file.h"
#include "stub_places.h"

namespace sfx::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char* BUILD_DESCRIPTION =
    "Writes the volume that -o VOLUME names: a self-extracting volume holding the files of\n"
    "SOURCE_DIR and its directories; running VOLUME extracts them. Names are stored as DOS\n"
    "8.3 names in upper case, each long name mapped to a unique short one. Each volume also\n"
    "carries a block that its stub never reads, from which sfx extract gives the tree back\n"
    "whole: the long names, modes, mtimes, symbolic links, hard links and empty directories,\n"
    "each file's CRC-32C, and the set's identity. Each file is packed, or stored as it is\n"
    "where packing does not make it smaller; files with the same bytes share one member. The\n"
    "same tree and options always give the same bytes, whatever the number of threads.";

constexpr const char* BUILD_FOOTER =
    "Levels:\n"
    "  -1 ... -9                   pack fast (-1) or tight (-9); the default, -6, weighs size,\n"
    "                              decode speed and packing speed\n"
    "\n"
    "Exit status: 0 when every volume was written, 1 when the build failed (nothing is left\n"
    "behind then), 2 for a command line that makes no sense.";

struct BuildOptions {
    std::string output;
    std::string source;
    std::string volumeSize;
    std::string nameMap;
    std::vector<std::string> exclude;
    std::string stub;
    std::string stubFrom;
    std::string target;
    std::optional<std::size_t> nameOffset;
    std::string mtime;
    bool plain = false;
    bool clampMtime = false;
    bool shortNames = false;
    bool followLinks = false;
    bool store = false;
    bool quiet = false;
    int level = pack::DEFAULT_LEVEL;
    std::string jobs;
};

// The stub built for the machine that sfx is built on.
constexpr const char* HOST_STUB_FILE = "sfxstub";

std::string targetNames() {
    std::string names = "host";
    for (const reader::TargetRow& row : reader::stubTargets()) names += std::string(", ") + row.name;
    return names;
}

// One error a line of `message`.
int failure(const std::string& message) {
    std::size_t start = 0;
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
        std::fprintf(stderr, "sfx build: error: %s\n", message.substr(start, end - start).c_str());
    std::fprintf(stderr, "sfx build: error: %s\n", message.substr(start).c_str());
    return EXIT_FAILED;
}

void warn(const std::string& message) { std::fprintf(stderr, "sfx build: warning: %s\n", message.c_str()); }

// A description broken between words so that no line of the help passes 100 columns
// (the options' column takes 30); its own line breaks are kept.
std::string wrapped(const std::string& text) {
    constexpr std::size_t WIDTH = 70;
    std::string out;
    std::size_t lineStart = 0, lastSpace = std::string::npos;
    for (char c : text) {
        out += c;
        if (c == '\n') {
            lineStart = out.size();
            lastSpace = std::string::npos;
        } else if (c == ' ') {
            lastSpace = out.size() - 1;
        }
        if (out.size() - lineStart > WIDTH && lastSpace != std::string::npos) {
            out[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return out;
}

// --target's help: every target and what it runs on.
std::string targetHelp() {
    std::string text =
        "where the volume runs, which chooses its stub:\n  host            this machine (the default), sfxstub";
    for (const reader::TargetRow& row : reader::stubTargets()) {
        std::string name = row.name;
        name.resize(std::max<std::size_t>(name.size() + 1, 16), ' ');
        text += "\n  " + name + row.runsOn;
        if (row.target == reader::StubTarget::Dos) text += std::string(", ") + row.stubFile;
    }
    return text + "\nthe stubs are installed with sfx, where they were built";
}

// The option table, one entry an option, as the other subcommands keep theirs; the
// levels are taken before it (see takeLevels). --exclude is the one option that may
// be given more than once.
CLI::Option* addOptions(CLI::App& app, BuildOptions& options) {
    app.add_option("-o,--output", options.output,
                   "the volume to write; its file name is what the volume opens when it cannot tell its own "
                   "path: at most 12 characters for DOS, any name for another target (an 8.3 name made from "
                   "it then goes in its stub's name field)")
        ->option_text("VOLUME");
    app.add_option("--volume-size", options.volumeSize,
                   "write a set of volumes of at most SIZE bytes each, VOLUME's name numbered (-o ARCSET.EXE: "
                   "ARCSET_1.EXE, ...); SIZE in bytes, or with k, M or G (1.5M), or a floppy: 360k, 720k, "
                   "1.2M, 1.44M (what a formatted disk holds)")
        ->option_text("SIZE");
    app.add_flag("--plain", options.plain,
                 "leave the block out: the volume is what the format alone holds, and every name that is no "
                 "8.3 name, every link and every empty directory is reported, unless --short-names, "
                 "--follow-links or --exclude deals with it");
    app.add_flag("--short-names", options.shortNames,
                 "map every name that is no 8.3 name, or that clashes, to a unique 8.3 name (COPYRIGH, "
                 "CHANGE_1.GZ); prints the map");
    app.add_option("--name-map", options.nameMap,
                   "write the map of names given 8.3 names to FILE (with --plain, --short-names too), one "
                   "line a name: the stored path, a tab, the path in the tree, escaped as sfx(1) says")
        ->option_text("FILE");
    CLI::Option* exclude = app.add_option("--exclude", options.exclude,
                                          "leave out what matches PATTERN (repeatable): *, ? and [..] as in "
                                          "the shell; without a '/' it matches names anywhere, with one the "
                                          "path below SOURCE_DIR; a trailing '/' matches directories only")
                               ->allow_extra_args(false)
                               ->option_text("PATTERN");
    app.add_flag("--follow-links", options.followLinks,
                 "pack what each symbolic link points to, under its name; without it, the block keeps the "
                 "link (with --plain, a link is an error)");
    CLI::Option* mtime = app.add_option("--mtime", options.mtime,
                                        "keep TIME as every mtime (@SECONDS, SECONDS, or "
                                        "YYYY-MM-DD[THH:MM[:SS]] in UTC); SOURCE_DATE_EPOCH in the "
                                        "environment clamps them to it instead")
                             ->option_text("TIME");
    app.add_flag("--clamp-mtime", options.clampMtime, "with --mtime: only mtimes later than TIME become TIME")
        ->needs(mtime)
        ->option_text(" ");
    app.add_flag("--store", options.store, "store every file as it is, packing none");
    app.add_option("-j,--jobs", options.jobs,
                   "pack on N threads (default: one per processor); the volume is the same whatever N is")
        ->option_text("N");
    app.add_option("--target", options.target, targetHelp())->option_text("TARGET");
    app.add_option("--stub", options.stub, "the extractor stub to put first, in place of a target's")
        ->option_text("PATH");
    CLI::Option* stubFrom =
        app.add_option("--stub-from", options.stubFrom, "reuse the stub of an existing volume, e.g. one made for DOS")
            ->option_text("VOLUME");
    app.add_option("--name-offset", options.nameOffset,
                   "with --stub-from: the offset of the stub's 13-byte name field, where the volume's own "
                   "name stands NUL-padded")
        ->needs(stubFrom)
        ->option_text("N");
    app.add_flag("-q,--quiet", options.quiet, "print no progress, summary or name map");
    app.add_option("SOURCE_DIR", options.source, "the directory tree to pack")->option_text(" ");
    for (CLI::Option* option : app.get_options()) {
        if (option != exclude) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        option->description(wrapped(option->get_description()));
    }
    app.footer(BUILD_FOOTER);
    return exclude;
}

// The levels, -1 to -9, taken out of the arguments before the option table sees them:
// to it "-10" would be "-1 -0". A usage error comes back as text.
std::optional<std::string> takeLevels(std::span<char*> arguments, BuildOptions& options, std::vector<char*>& rest) {
    bool optionsEnd = false;
    for (char* argument : arguments) {
        std::string_view text = argument;
        optionsEnd = optionsEnd || text == "--";
        // "--output=" names nothing; the parser would take the next argument instead.
        if (!optionsEnd && text.starts_with("--") && text.ends_with("=") && text.find('=') == text.size() - 1)
            return "option '" + std::string(text.substr(0, text.size() - 1)) + "' needs a value";
        if (!optionsEnd && text.size() >= 2 && text[0] == '-' &&
            std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (text.size() != 2 || text[1] == '0') return "unknown option '" + std::string(text) + "'";
            options.level = text[1] - '0';
            continue;
        }
        rest.push_back(argument);
    }
    return std::nullopt;
}

// What the option table does not check alone: a value given twice, or empty.
std::optional<std::string> checkOptions(const CLI::App& app, const CLI::Option* exclude) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_expected_min() == 0) continue;
        // A value given twice is a mistake; a flag given twice is the flag.
        if (option != exclude && option->count() > 1)
            return "option '" + option->get_name() + "' given twice";
        // An empty value names nothing: "--output=" is as much an error as "--output" alone.
        for (const std::string& value : option->results())
            if (value.empty())
                return option->get_positional() ? "the source directory's name is empty"
                                                : "option '" + option->get_name() + "' needs a value";
    }
    return std::nullopt;
}

// Reads the whole of a file that the user named; a link there is followed.
bool readNamedFile(const fs::path& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    std::uintmax_t size = ec ? 0 : fs::file_size(real, ec);
    if (ec) {
        reason = ec.message();
        return false;
    }
    switch (platform::readSourceFile(real, size, bytes, reason)) {
    case platform::SourceRead::Read: return true;
    case platform::SourceRead::Changed: reason = "it changed while being read"; return false;
    default: return false;
    }
}

pack::BuildStatus findStub(const BuildOptions& options, pack::Stub& stub) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!options.stubFrom.empty()) {
        fs::path path = options.stubFrom;
        reader::OpenedVolume opened = reader::openVolumeFile(path);
        if (opened.status != reader::VolumeStatus::Ok)
            return pack::BuildStatus::failure("cannot take the stub of " + pack::quoted(path) + ": " +
                                              reader::describeOpenFailure(opened));
        reader::StubBytes stubBytes = reader::stubBytesOf(opened.volume);
        pack::BuildStatus taken =
            stubBytes.problem.empty()
                ? pack::stubFromVolume(std::move(stubBytes.bytes), path.filename().string(), options.nameOffset, stub)
                : pack::BuildStatus::failure(stubBytes.problem);
        if (!taken.ok)
            return pack::BuildStatus::failure("cannot take the stub of " + pack::quoted(path) + ": " + taken.message);
        return taken;
    }
    // A target's own stub file first; the machine's own target is also the sfxstub built here.
    const reader::TargetRow* row = reader::targetNamed(options.target);
    std::vector<fs::path> places;
    if (!options.stub.empty()) places.push_back(options.stub);
    if (options.stub.empty() && row != nullptr) places = stubPlaces(row->stubFile);
    if (options.stub.empty() && (row == nullptr || row->target == reader::hostTarget()))
        for (const fs::path& place : stubPlaces(HOST_STUB_FILE)) places.push_back(place);
    std::string looked;
    for (const fs::path& place : places) {
        reason.clear();
        if (readNamedFile(place, bytes, reason)) {
            pack::BuildStatus found = pack::hostStub(std::move(bytes), stub);
            if (!found.ok) return pack::BuildStatus::failure("the stub " + pack::quoted(place) + ": " + found.message);
            return found;
        }
        looked += (looked.empty() ? "" : ", ") + pack::quoted(place);
    }
    if (!options.stub.empty())
        return pack::BuildStatus::failure("cannot read the stub " + looked + ": " + reason);
    const std::string which = row != nullptr ? "the stub for " + std::string(row->name) : "this machine's stub";
    return pack::BuildStatus::failure("cannot find " + which + "; looked at " + looked +
                                      "; build it (its compiler is what scripts/install-deps.sh installs) or give "
                                      "--stub PATH");
}

// The stubs for Linux and Windows find their own file by the host's path; DOS's, and
// one of a kind not known here, open the name in their field.
void markWhetherItFindsItself(pack::Stub& stub) {
    const std::optional<reader::StubTarget> target = reader::stubKindOf(stub.bytes).target;
    stub.findsItself = target && *target != reader::StubTarget::Dos;
}

pack::BuildStatus loadStub(const BuildOptions& options, pack::Stub& stub) {
    pack::BuildStatus loaded = findStub(options, stub);
    if (loaded.ok) markWhetherItFindsItself(stub);
    return loaded;
}

// What the tree is read with. The build's own output is left out where the tree
// holds it from an earlier build: the volume, or any volume of the set, and the map.
pack::SourceOptions sourceOptions(const BuildOptions& options, const fs::path& output, bool set,
                                  std::optional<volume::Timestamp> mtime, bool clamp) {
    pack::SourceOptions source;
    source.extensions = !options.plain;
    source.mtime = mtime;
    source.clampMtime = clamp;
    source.shortNames = options.shortNames;
    source.followLinks = options.followLinks;
    source.exclude = options.exclude;
    source.isOwnOutput = [nameMap = fs::path(options.nameMap), output, set](const fs::path& path) {
        std::error_code ec;
        if (!nameMap.empty() && fs::equivalent(path, nameMap, ec)) return true;
        if (!set) return fs::equivalent(path, output, ec);
        fs::path directory = output.parent_path().empty() ? fs::path(".") : output.parent_path();
        return pack::isSetVolumeName(path.filename().string(), output) &&
               fs::equivalent(path.parent_path(), directory, ec);
    };
    return source;
}

// A time for --mtime or SOURCE_DATE_EPOCH: seconds since 1970 (with or without '@'),
// or a UTC date and time.
std::optional<volume::Timestamp> parseTime(const std::string& text, bool secondsOnly) {
    std::string digits = text.starts_with('@') ? text.substr(1) : text;
    bool number = !digits.empty() && digits.size() <= 18 &&
                  std::all_of(digits.begin() + (digits[0] == '-'), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                  digits != "-";
    if (number) return volume::Timestamp{std::stoll(digits), 0};
    if (secondsOnly || text.starts_with('@')) return std::nullopt;
    std::tm time{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                             &second, &end);
    if (fields < 5) fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) == 3 ? 3 : 0;
    if (fields == 4 || fields == 0 || (fields == 7 && end != 'Z') || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return volume::Timestamp{static_cast<std::int64_t>(timegm(&time)), 0};
}

}  // namespace

// The thread count of -j: a whole number from 1 on, or one per processor.
std::optional<unsigned> threadCount(const std::string& text) {
    if (text.empty()) return std::max(std::thread::hardware_concurrency(), 1u);
    bool valid = text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!valid || std::stoul(text) == 0) return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

namespace {

// What the command line asks beside its options.
struct BuildRequest {
    unsigned threads = 1;
    std::optional<std::uint64_t> volumeSize;  // a set of volumes of at most this size
    std::optional<volume::Timestamp> mtime;
    bool clampMtime = false;
};

// What no option checks alone: one way to choose the stub, a thread count, a volume, a
// tree, and a volume size and mtime that parse. The usage error, if any.
std::optional<std::string> checkRequest(const BuildOptions& options, BuildRequest& request) {
    if (!options.target.empty() && options.target != "host" && reader::targetNamed(options.target) == nullptr)
        return "unknown target '" + options.target + "' (" + targetNames() + ")";
    std::vector<std::string> stubChoices;
    if (!options.target.empty()) stubChoices.push_back("--target");
    if (!options.stub.empty()) stubChoices.push_back("--stub");
    if (!options.stubFrom.empty()) stubChoices.push_back("--stub-from");
    if (stubChoices.size() > 1) return stubChoices[0] + " and " + stubChoices[1] + " both choose the stub; give one";
    // A bad thread count is refused before anything else is looked at.
    std::optional<unsigned> threads = threadCount(options.jobs);
    if (!threads) return "option '--jobs' needs a count from 1 to 9999, not '" + reader::escapeName(options.jobs) + "'";
    request.threads = *threads;
    if (options.output.empty()) return "no volume given (-o VOLUME)";
    // With --plain, names are mapped only when asked.
    if (!options.nameMap.empty() && options.plain && !options.shortNames)
        return "--name-map requires --short-names with --plain";
    if (options.source.empty()) return "no source directory given";
    if (!options.volumeSize.empty()) {
        request.volumeSize = pack::parseVolumeSize(options.volumeSize);
        if (!request.volumeSize)
            return "--volume-size " + options.volumeSize +
                   ": give bytes, or k, M or G (1.5M), or 360k, 720k, 1.2M or 1.44M; a volume's offsets "
                   "are 32 bits, so at most 4,294,967,295 bytes (4 GiB less one byte: 4095M or 3.99G)";
    }

    // tar's --mtime; SOURCE_DATE_EPOCH clamps, as the reproducible-builds convention has it.
    request.clampMtime = options.clampMtime;
    if (!options.mtime.empty()) {
        request.mtime = parseTime(options.mtime, false);
        if (!request.mtime) return "--mtime " + options.mtime + ": give @SECONDS, or YYYY-MM-DD[THH:MM[:SS]] in UTC";
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        request.mtime = parseTime(epoch, true);
        if (!request.mtime) return "SOURCE_DATE_EPOCH is '" + std::string(epoch) + "', not a count of seconds";
        request.clampMtime = true;
    }
    return std::nullopt;
}

// The tree read whole, every problem in it reported; false when it cannot be stored.
bool readTree(const BuildOptions& options, const BuildRequest& request, pack::VolumePlan& plan,
              pack::SourceReport& report) {
    const pack::SourceOptions source =
        sourceOptions(options, options.output, request.volumeSize.has_value(), request.mtime, request.clampMtime);
    if (pack::BuildStatus read = pack::readSourceTree(options.source, source, plan, report); !read.ok) {
        for (const std::string& problem : report.problems) failure(problem);
        if (report.problems.size() > 1)
            failure(std::to_string(report.problems.size()) + " problems in " + pack::quoted(options.source) +
                    "; nothing was written");
        return false;
    }
    for (const std::string& warning : report.warnings) warn(warning);
    return true;
}

// The volume, or the set, written with the progress bar and the summary kept up.
pack::BuildStatus writeBuild(const BuildOptions& options, const BuildRequest& request, const pack::Stub& stub,
                             pack::VolumePlan& plan, BuildSummary& summary) {
    // A large file's segments may take the threads that no file needs at the time.
    pack::SpareThreads spareThreads(0);
    pack::PackingOptions packing{{}, request.threads, &spareThreads};
    if (!options.store) {
        pack::ParseOptions parse = pack::levelOptions(options.level);
        parse.spareThreads = &spareThreads;
        packing.encoder = [parse](std::span<const std::uint8_t> data) { return pack::encodePackedMember(data, parse); };
    }

    ProgressBar progress(summary.bytesIn(), !options.quiet);
    pack::BuildObserver observer;
    std::uint64_t bytesDone = 0;
    observer.fileStarted = [&](const pack::PlannedGroup& group, const pack::PlannedFile& file) {
        progress.update(bytesDone, group.groupName + file.fileName);
    };
    observer.memberReady = [&](const pack::MemberEvent& event) {
        bytesDone += event.file.size;
        summary.addMember(event);
    };
    observer.volumeWritten = [&](const pack::VolumeEvent& event) { summary.addVolume(event); };

    const fs::path output = options.output;
    pack::BuildStatus written;
    if (request.volumeSize) {
        std::vector<fs::path> volumes;
        written = pack::writeSet(stub, plan, output, *request.volumeSize, packing, observer, volumes);
    } else {
        // A name that the field cannot hold is refused there, with the fix.
        plan.selfName = pack::selfNameFor(output.filename().string(), 0, stub.findsItself)
                            .value_or(common::dosUpper(output.filename().string()));
        written = pack::writeVolume(stub, plan, output, packing, observer);
    }
    progress.finish();
    return written;
}

// After a build that was written: its warnings, the name map, the summary.
int reportBuild(const BuildOptions& options, const BuildRequest& request, const BuildSummary& summary,
                const pack::SourceReport& report) {
    for (const std::string& warning : summary.warnings()) warn(warning);
    if (request.volumeSize) {
        fs::path next = pack::setVolumePath(options.output, summary.volumes() + 1);
        std::error_code ec;
        if (fs::exists(next, ec))
            warn(pack::quoted(next) + " is left from an earlier build; remove it, since it is no part of this set");
    }
    if (!options.nameMap.empty()) {
        if (pack::BuildStatus mapped = writeNameMap(report.mappedNames, options.nameMap); !mapped.ok)
            return failure(mapped.message);
    }
    if (!options.quiet) {
        if (options.shortNames && options.nameMap.empty()) std::fputs(nameMapText(report.mappedNames).c_str(), stdout);
        std::fputs(summary.text(options.nameMap, report.mappedNames.size(), options.shortNames).c_str(), stdout);
    }
    return EXIT_OK;
}

}  // namespace

int runBuild(std::span<char*> arguments) {
    BuildOptions options;
    CLI::App app(BUILD_DESCRIPTION, "sfx build");
    const CLI::Option* exclude = addOptions(app, options);
    std::vector<char*> rest;
    if (std::optional<std::string> error = takeLevels(arguments, options, rest)) return usageError(app, *error);
    if (std::optional<int> ended = parseArguments(app, rest, "more than one source directory given")) return *ended;
    if (std::optional<std::string> error = checkOptions(app, exclude)) return usageError(app, *error);
    BuildRequest request;
    if (std::optional<std::string> error = checkRequest(options, request)) return usageError(app, *error);
    if (options.plain && request.mtime) warn("--plain keeps no mtime, so the mtime given changes nothing");

    pack::Stub stub;
    if (pack::BuildStatus loaded = loadStub(options, stub); !loaded.ok) return failure(loaded.message);
    pack::VolumePlan plan;
    pack::SourceReport report;
    if (!readTree(options, request, plan, report)) return EXIT_FAILED;

    BuildSummary summary(plan);
    if (pack::BuildStatus written = writeBuild(options, request, stub, plan, summary); !written.ok)
        return failure(written.message);
    return reportBuild(options, request, summary, report);
}

}  // namespace sfx::tool
