// sfx build: one volume from a directory tree, each file packed, or stored where
// packing does not make it smaller.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands.h"
#include "common/dos_upper.h"
#include "pack/levels.h"
#include "pack/optimal_parse.h"
#include "pack/packed_member.h"
#include "pack/source_tree.h"
#include "pack/volume_writer.h"
#include "platform/program_path.h"

namespace sfx::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char* BUILD_USAGE =
    "Usage: sfx build [-1 ... -9] [-j N] [--target host|dos | --stub PATH]\n"
    "                 -o VOLUME SOURCE_DIR\n"
    "\n"
    "Writes VOLUME, a self-extracting volume holding the files of SOURCE_DIR and its\n"
    "directories; running VOLUME extracts them. Every name in the tree must be a DOS\n"
    "8.3 name; the volume stores it in upper case. Each file is packed, or stored\n"
    "as it is where packing does not make it smaller; files with the same bytes\n"
    "share one member.\n"
    "\n"
    "Options:\n"
    "  -o, --output VOLUME  the volume to write; its file name (at most 12 characters)\n"
    "                       is what the volume opens when it cannot tell its own path\n"
    "      --target TARGET  where the volume runs: host (the default), with sfxstub,\n"
    "                       or dos, with the DOS stub SFXSTUB.EXE; both lie beside sfx\n"
    "      --stub PATH      the extractor stub to put first, in place of a target's\n"
    "      --store          store every file as it is, packing none\n"
    "  -1 ... -9            pack fast (-1) or tight (-9); the default, -6, weighs size,\n"
    "                       decode speed and packing speed\n"
    "  -j, --jobs N         pack on N threads (default: one per processor); the volume\n"
    "                       is the same whatever N is\n"
    "  -h, --help           show this help\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "sfx build: %s\n\n%s", message.c_str(), BUILD_USAGE);
    return EXIT_USAGE;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "sfx build: error: %s\n", message.c_str());
    return EXIT_FAILED;
}

// The target's stub, which ships beside this program.
std::optional<fs::path> targetStub(const std::string& target) {
    std::string self = platform::programPath();
    if (self.empty()) return std::nullopt;
    return fs::path(self).parent_path() / (target == "dos" ? "SFXSTUB.EXE" : "sfxstub");
}

bool readWhole(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

struct BuildOptions {
    std::optional<std::string> output;
    std::optional<std::string> stub;
    std::optional<std::string> target;
    std::optional<std::string> source;
    bool store = false;
    int level = pack::DEFAULT_LEVEL;
    std::optional<std::string> jobs;
};

// Takes "--name VALUE", "--name=VALUE" and, for short names, "-oVALUE".
bool takeValue(std::span<char*> arguments, std::size_t& i, std::string_view shortName, std::string_view longName,
               std::optional<std::string>& value, std::string& error) {
    std::string_view argument = arguments[i];
    std::string_view rest;
    if (!shortName.empty() && argument.starts_with(shortName))
        rest = argument.substr(shortName.size());
    else if (argument.starts_with(longName))
        rest = argument.substr(longName.size());
    else
        return false;
    if (!rest.empty() && argument.starts_with(longName) && rest[0] != '=') return false;
    if (!rest.empty() && rest[0] == '=') rest.remove_prefix(1);
    if (argument == shortName || argument == longName) {
        if (i + 1 >= arguments.size()) {
            error = "option '" + std::string(argument) + "' needs a value";
            return true;
        }
        rest = arguments[++i];
    }
    // An empty value names no file: "--output=" is as much an error as "--output" alone.
    if (rest.empty())
        error = "option '" + std::string(longName) + "' needs a value";
    else if (value)
        error = "option '" + std::string(longName) + "' given twice";
    value = std::string(rest);
    return true;
}

}  // namespace

int runBuild(std::span<char*> arguments) {
    BuildOptions options;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::string error;
        if (!optionsEnd && (argument == "-h" || argument == "--help")) {
            std::fputs(BUILD_USAGE, stdout);
            return EXIT_OK;
        }
        if (!optionsEnd && argument == "--store") {
            options.store = true;
            continue;
        }
        if (!optionsEnd && argument.size() == 2 && argument[0] == '-' && argument[1] >= '1' && argument[1] <= '9') {
            options.level = argument[1] - '0';
            continue;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            if (!takeValue(arguments, i, "-o", "--output", options.output, error) &&
                !takeValue(arguments, i, "", "--stub", options.stub, error) &&
                !takeValue(arguments, i, "", "--target", options.target, error) &&
                !takeValue(arguments, i, "-j", "--jobs", options.jobs, error))
                return usageError("unknown option '" + std::string(argument) + "'");
            if (!error.empty()) return usageError(error);
            continue;
        }
        if (options.source) return usageError("more than one source directory given");
        options.source = std::string(argument);
    }
    unsigned threads = std::max(std::thread::hardware_concurrency(), 1u);
    if (options.jobs) {
        const std::string& text = *options.jobs;
        unsigned long value = 0;
        bool valid = !text.empty() && text.size() <= 4 &&
                     std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (valid) value = std::stoul(text);
        if (!valid || value == 0) return usageError("option '--jobs' needs a count from 1 to 9999, not '" + text + "'");
        threads = static_cast<unsigned>(value);
    }
    if (!options.output) return usageError("no volume given (-o VOLUME)");
    if (!options.source) return usageError("no source directory given");
    std::string target = options.target.value_or("host");
    if (target != "host" && target != "dos") return usageError("unknown target '" + target + "' (host or dos)");
    if (options.target && options.stub) return usageError("--target and --stub both choose the stub; give one");


    fs::path output = *options.output;
    std::optional<fs::path> stubPath = options.stub ? std::optional<fs::path>(*options.stub) : targetStub(target);
    if (!stubPath) return failure("cannot tell where sfx lies to find its stub; give --stub PATH");
    std::vector<std::uint8_t> stub;
    if (!readWhole(*stubPath, stub)) return failure("cannot read the stub '" + stubPath->string() + "'");

    pack::VolumePlan plan;
    if (pack::BuildStatus read = pack::readSourceTree(*options.source, plan, output); !read.ok)
        return failure(read.message);
    plan.selfName = common::dosUpper(output.filename().string());
    pack::MemberEncoder encoder;
    // A large file's segments may take the threads that no file needs at the time.
    pack::SpareThreads spareThreads(0);
    if (!options.store) {
        pack::ParseOptions parse = pack::levelOptions(options.level);
        parse.spareThreads = &spareThreads;
        encoder = [parse](std::span<const std::uint8_t> data) { return pack::encodePackedMember(data, parse); };
    }
    if (pack::BuildStatus written = pack::writeVolume(stub, plan, output, encoder, threads, &spareThreads);
        !written.ok)
        return failure(written.message);
    return EXIT_OK;
}

}  // namespace sfx::tool
