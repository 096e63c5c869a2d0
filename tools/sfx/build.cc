// sfx build: a volume, or a set of volumes, from a directory tree; each file packed,
// or stored where packing does not make it smaller, on several threads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "pack/set_writer.h"
#include "pack/source_tree.h"
#include "pack/stub.h"
#include "pack/volume_writer.h"
#include "platform/builder_files.h"
#include "progress_bar.h"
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
    "upper case; every name that is none is reported, unless --short-names maps it.\n"
    "Each file is packed, or stored as it is where packing does not make it smaller;\n"
    "files with the same bytes share one member. The same tree and options always give\n"
    "the same bytes, whatever the number of threads.\n"
    "\n"
    "Options:\n"
    "  -o, --output VOLUME     the volume to write; its file name (at most 12 characters)\n"
    "                          is what the volume opens when it cannot tell its own path\n"
    "      --volume-size SIZE  write a set of volumes of at most SIZE bytes each,\n"
    "                          VOLUME's name numbered (-o ARCSET.EXE: ARCSET_1.EXE, ...);\n"
    "                          SIZE in bytes, or with k or M (1.5M), or a floppy:\n"
    "                          360k, 720k, 1.2M, 1.44M (what a formatted disk holds)\n"
    "      --short-names       map every name that is no 8.3 name, or that clashes, to a\n"
    "                          unique 8.3 name (COPYRIGH, CHANGE_1.GZ); prints the map\n"
    "      --name-map FILE     with --short-names: write the map to FILE instead, one\n"
    "                          line a name: the stored path, a tab, the path in the tree\n"
    "      --exclude PATTERN   leave out what matches PATTERN (repeatable): *, ? and [..]\n"
    "                          as in the shell; without a '/' it matches names anywhere,\n"
    "                          with one the path below SOURCE_DIR; a trailing '/'\n"
    "                          matches directories only\n"
    "      --follow-links      pack what each symbolic link points to, under its name;\n"
    "                          without it, a link is an error (a volume holds none)\n"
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
    CLI::Option* shortNames = app.add_flag("--short-names", options.shortNames);
    app.add_option("--name-map", options.nameMap)->needs(shortNames);
    CLI::Option* exclude = app.add_option("--exclude", options.exclude)->allow_extra_args(false);
    app.add_flag("--follow-links", options.followLinks);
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

pack::BuildStatus loadStub(const BuildOptions& options, pack::Stub& stub) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!options.stubFrom.empty()) {
        fs::path path = options.stubFrom;
        reader::OpenedVolume opened = reader::openVolumeFile(path);
        if (opened.status != reader::VolumeStatus::Ok)
            return pack::BuildStatus::failure("cannot take the stub of " + pack::quoted(path) + ": " +
                                              reader::describeOpenFailure(opened));
        pack::BuildStatus taken =
            pack::stubFromVolume(opened.volume, path.filename().string(), options.nameOffset, stub);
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

// What the tree is read with. The build's own output is left out where the tree
// holds it from an earlier build: the volume, or any volume of the set, and the map.
pack::SourceOptions sourceOptions(const BuildOptions& options, const fs::path& output, bool set) {
    pack::SourceOptions source;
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

}  // namespace

// The thread count of -j: a whole number from 1 on, or one per processor.
std::optional<unsigned> threadCount(const std::string& text) {
    if (text.empty()) return std::max(std::thread::hardware_concurrency(), 1u);
    bool valid = text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!valid || std::stoul(text) == 0) return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

int runBuild(std::span<char*> arguments) {
    BuildOptions options;
    if (std::optional<std::string> error = parseOptions(arguments, options)) return usageError(*error);
    if (options.help) {
        std::fputs(BUILD_USAGE, stdout);
        return EXIT_OK;
    }
    // One way to choose the stub.
    if (!options.target.empty() && options.target != "host" && reader::targetNamed(options.target) == nullptr)
        return usageError("unknown target '" + options.target + "' (" + targetNames() + ")");
    std::vector<std::string> stubChoices;
    if (!options.target.empty()) stubChoices.push_back("--target");
    if (!options.stub.empty()) stubChoices.push_back("--stub");
    if (!options.stubFrom.empty()) stubChoices.push_back("--stub-from");
    if (stubChoices.size() > 1)
        return usageError(stubChoices[0] + " and " + stubChoices[1] + " both choose the stub; give one");
    // A bad thread count is refused before anything else is looked at.
    std::optional<unsigned> threads = threadCount(options.jobs);
    if (!threads) return usageError("option '--jobs' needs a count from 1 to 9999, not '" + options.jobs + "'");
    if (options.output.empty()) return usageError("no volume given (-o VOLUME)");
    if (options.source.empty()) return usageError("no source directory given");
    std::optional<std::uint64_t> volumeSize;
    if (!options.volumeSize.empty()) {
        volumeSize = pack::parseVolumeSize(options.volumeSize);
        if (!volumeSize)
            return usageError("--volume-size " + options.volumeSize +
                              ": give bytes, or k or M (1.5M), or 360k, 720k, 1.2M or 1.44M, up to 4 GiB");
    }

    pack::Stub stub;
    if (pack::BuildStatus loaded = loadStub(options, stub); !loaded.ok) return failure(loaded.message);

    fs::path output = options.output;
    pack::VolumePlan plan;
    pack::SourceReport report;
    if (pack::BuildStatus read =
            pack::readSourceTree(options.source, sourceOptions(options, output, volumeSize.has_value()), plan, report);
        !read.ok) {
        for (const std::string& problem : report.problems) failure(problem);
        if (report.problems.size() > 1)
            failure(std::to_string(report.problems.size()) + " problems in " + pack::quoted(options.source) +
                    "; nothing was written");
        return EXIT_FAILED;
    }
    for (const std::string& warning : report.warnings) warn(warning);

    // A large file's segments may take the threads that no file needs at the time.
    pack::SpareThreads spareThreads(0);
    pack::PackingOptions packing{{}, *threads, &spareThreads};
    if (!options.store) {
        pack::ParseOptions parse = pack::levelOptions(options.level);
        parse.spareThreads = &spareThreads;
        packing.encoder = [parse](std::span<const std::uint8_t> data) { return pack::encodePackedMember(data, parse); };
    }

    BuildSummary summary(plan);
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

    pack::BuildStatus written;
    if (volumeSize) {
        std::vector<fs::path> volumes;
        written = pack::writeSet(stub, plan, output, *volumeSize, packing, observer, volumes);
    } else {
        plan.selfName = common::dosUpper(output.filename().string());
        written = pack::writeVolume(stub, plan, output, packing, observer);
    }
    progress.finish();
    if (!written.ok) return failure(written.message);

    for (const std::string& warning : summary.warnings()) warn(warning);
    if (volumeSize) {
        fs::path next = pack::setVolumePath(output, summary.volumes() + 1);
        std::error_code ec;
        if (fs::exists(next, ec))
            warn(pack::quoted(next) + " is left from an earlier build; remove it, since it is no part of this set");
    }
    if (options.shortNames && !options.nameMap.empty()) {
        if (pack::BuildStatus mapped = writeNameMap(report.mappedNames, options.nameMap); !mapped.ok)
            return failure(mapped.message);
    }
    if (!options.quiet) {
        if (options.shortNames && options.nameMap.empty()) std::fputs(nameMapText(report.mappedNames).c_str(), stdout);
        std::fputs(summary.text(options.nameMap, report.mappedNames.size()).c_str(), stdout);
    }
    return EXIT_OK;
}

}  // namespace sfx::tool
