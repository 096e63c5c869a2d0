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

#include <CLI/CLI.hpp>

#include "build_summary.h"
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

constexpr const char* BUILD_USAGE =
    "Usage: sfx build [OPTIONS] -o VOLUME SOURCE_DIR\n"
    "\n"
    "Writes VOLUME, a self-extracting volume holding the files of SOURCE_DIR and its\n"
    "directories; running VOLUME extracts them. Names are stored as DOS 8.3 names in\n"
    "upper case, each long name mapped to a unique short one. Each volume also carries\n"
    "a block that its stub never reads, from which sfx extract gives the tree back\n"
    "whole: the long names, modes, mtimes, symbolic links, hard links and empty\n"
    "directories, each file's CRC-32C, and the set's identity.\n"
    "Each file is packed, or stored as it is where packing does not make it smaller;\n"
    "files with the same bytes share one member. The same tree and options always give\n"
    "the same bytes, whatever the number of threads.\n"
    "\n"
    "Options:\n"
    "  -o, --output VOLUME     the volume to write; its file name (at most 12 characters)\n"
    "                          is what the volume opens when it cannot tell its own path\n"
    "      --volume-size SIZE  write a set of volumes of at most SIZE bytes each,\n"
    "                          VOLUME's name numbered (-o ARCSET.EXE: ARCSET_1.EXE, ...);\n"
    "                          SIZE in bytes, or with k, M or G (1.5M), or a floppy:\n"
    "                          360k, 720k, 1.2M, 1.44M (what a formatted disk holds)\n"
    "      --plain             leave the block out: the volume is what the format alone\n"
    "                          holds, and every name that is no 8.3 name, every link and\n"
    "                          every empty directory is reported, unless --short-names,\n"
    "                          --follow-links or --exclude deals with it\n"
    "      --short-names       map every name that is no 8.3 name, or that clashes, to a\n"
    "                          unique 8.3 name (COPYRIGH, CHANGE_1.GZ); prints the map\n"
    "      --name-map FILE     write the map of names given 8.3 names to FILE (with\n"
    "                          --plain, --short-names too), one line a name: the stored\n"
    "                          path, a tab, the path in the tree\n"
    "      --exclude PATTERN   leave out what matches PATTERN (repeatable): *, ? and [..]\n"
    "                          as in the shell; without a '/' it matches names anywhere,\n"
    "                          with one the path below SOURCE_DIR; a trailing '/'\n"
    "                          matches directories only\n"
    "      --follow-links      pack what each symbolic link points to, under its name;\n"
    "                          without it, the block keeps the link (with --plain, a\n"
    "                          link is an error)\n"
    "      --mtime TIME        keep TIME as every mtime (@SECONDS, SECONDS, or\n"
    "                          YYYY-MM-DD[THH:MM[:SS]] in UTC); SOURCE_DATE_EPOCH in the\n"
    "                          environment clamps them to it instead\n"
    "      --clamp-mtime       with --mtime: only mtimes later than TIME become TIME\n"
    "      --store             store every file as it is, packing none\n"
    "  -1 ... -9               pack fast (-1) or tight (-9); the default, -6, weighs size,\n"
    "                          decode speed and packing speed\n"
    "  -j, --jobs N            pack on N threads (default: one per processor); the volume\n"
    "                          is the same whatever N is\n"
    "      --target TARGET     where the volume runs, which chooses its stub:\n"
    "                            host            this machine (the default), sfxstub\n"
    "                            linux-x86_64    Linux on x86-64\n"
    "                            linux-aarch64   Linux on 64-bit ARM\n"
    "                            windows-x86_64  Windows on x86-64\n"
    "                            dos             DOS 2.0 or later, SFXSTUB.EXE\n"
    "                          the stubs are installed with sfx, where they were built\n"
    "      --stub PATH         the extractor stub to put first, in place of a target's\n"
    "      --stub-from VOLUME  reuse the stub of an existing volume, e.g. one made for DOS\n"
    "      --name-offset N     with --stub-from: the offset of the stub's 13-byte name\n"
    "                          field, where the volume's own name stands NUL-padded\n"
    "  -q, --quiet             print no progress, summary or name map\n"
    "  -h, --help              show this help\n"
    "\n"
    "Exit status: 0 when every volume was written, 1 when the build failed (nothing is\n"
    "left behind then), 2 for a command line that makes no sense.\n";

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
    bool help = false;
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

int usageError(const std::string& message) {
    std::fprintf(stderr, "sfx build: error: %s\nRun 'sfx build --help' for its options.\n", message.c_str());
    return EXIT_USAGE;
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

// The option table: one line an option. Usage errors come back as text.
std::optional<std::string> parseOptions(std::span<char*> arguments, BuildOptions& options) {
    CLI::App app("", "sfx build");
    app.set_help_flag();
    app.allow_extras();
    app.add_flag("-h,--help", options.help);
    app.add_option("-o,--output", options.output);
    app.add_option("--volume-size", options.volumeSize);
    app.add_flag("--short-names", options.shortNames);
    app.add_option("--name-map", options.nameMap);
    CLI::Option* exclude = app.add_option("--exclude", options.exclude)->allow_extra_args(false);
    app.add_flag("--follow-links", options.followLinks);
    app.add_flag("--plain", options.plain);
    CLI::Option* mtime = app.add_option("--mtime", options.mtime);
    app.add_flag("--clamp-mtime", options.clampMtime)->needs(mtime);
    app.add_flag("--store", options.store);
    app.add_option("--target", options.target);
    app.add_option("--stub", options.stub);
    CLI::Option* stubFrom = app.add_option("--stub-from", options.stubFrom);
    app.add_option("--name-offset", options.nameOffset)->needs(stubFrom);
    app.add_option("-j,--jobs", options.jobs);
    app.add_flag("-q,--quiet", options.quiet);
    app.add_option("SOURCE_DIR", options.source);
    for (CLI::Option* option : app.get_options())
        if (option != exclude) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    std::vector<const char*> argv{"sfx build"};
    bool optionsEnd = false;
    for (char* argument : arguments) {
        std::string_view text = argument;
        optionsEnd = optionsEnd || text == "--";
        // "--output=" names nothing; the parser would take the next argument instead.
        if (!optionsEnd && text.starts_with("--") && text.ends_with("=") && text.find('=') == text.size() - 1)
            return "option '" + std::string(text.substr(0, text.size() - 1)) + "' needs a value";
        // The levels, -1 to -9, are taken here: to the parser "-10" would be "-1 -0".
        if (!optionsEnd && text.size() >= 2 && text[0] == '-' &&
            std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (text.size() != 2 || text[1] == '0') return "unknown option '" + std::string(text) + "'";
            options.level = text[1] - '0';
            continue;
        }
        argv.push_back(argument);
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        return std::string(error.what());
    }
    for (const std::string& extra : app.remaining()) {
        if (extra == "--") continue;
        return extra.size() > 1 && extra[0] == '-' ? "unknown option '" + extra + "'"
                                                   : "more than one source directory given ('" + extra + "')";
    }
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
    if (!threads) return "option '--jobs' needs a count from 1 to 9999, not '" + options.jobs + "'";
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
    if (std::optional<std::string> error = parseOptions(arguments, options)) return usageError(*error);
    if (options.help) {
        std::fputs(BUILD_USAGE, stdout);
        return EXIT_OK;
    }
    BuildRequest request;
    if (std::optional<std::string> error = checkRequest(options, request)) return usageError(*error);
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
