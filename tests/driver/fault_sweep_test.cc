// Fault sweeps of a whole run: the n-th read, write, create or make-directory fails,
// or moves fewer bytes than asked, for every n that a full run makes. No file that
// lost data is reported or counted as written, and every later file that can still be
// written is written, unless -e ends the run at the first failed file.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/run_helpers.h"
#include "pack/packed_member.h"

namespace sfx::testing {
namespace {

Bytes patterned(std::size_t size, std::uint32_t seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Words from a small alphabet with some noise: packs, but not to nothing.
        data[i] = static_cast<std::uint8_t>((seed >> 16) % 7 == 0 ? seed >> 24 : "abcdefgh "[(seed >> 16) % 9]);
    }
    return data;
}

Bytes packedMember(const Bytes& data) { return *pack::encodePackedMember(data); }

struct SweptFile {
    std::string path;  // as created under OUT
    Bytes data;
};

// Stored and packed members across nested groups; the large ones take several reads
// and writes, the packed one refills and flushes its windows.
struct SweepVolume {
    std::vector<SweptFile> files;  // in the order the run writes them
    Bytes bytes;

    SweepVolume() {
        const Bytes big = patterned(150000, 1), store = patterned(70000, 2), chapter = patterned(9000, 3);
        files = {{"OUT\\A.TXT", textBytes("alpha")},       {"OUT\\BIG.DAT", big},
                 {"OUT\\DOCS\\STORE.BIN", store},          {"OUT\\DOCS\\START.TXT", textBytes("start here")},
                 {"OUT\\DOCS\\GUIDE\\CH1.TXT", chapter},   {"OUT\\SRC\\EMPTY", {}},
                 {"OUT\\SRC\\HELLO.C", textBytes("int main() { return 0; }\n")}};
        bytes = buildVolume(Bytes(32, 0x4D),
                            {{"", {{"A.TXT", storedMember("alpha")}, {"BIG.DAT", packedMember(big)}}},
                             {"DOCS\\", {{"STORE.BIN", storedMember(store)}, {"START.TXT", packedMember(files[3].data)}}},
                             {"DOCS\\GUIDE\\", {{"CH1.TXT", packedMember(chapter)}}},
                             {"SRC\\", {{"EMPTY", storedMember("")}, {"HELLO.C", packedMember(files[6].data)}}}})
                    .bytes;
    }
};

// The report line of each file, by path: empty for a file written, else the error.
std::map<std::string, std::string> reportedLines(const FakeHost& host) {
    std::map<std::string, std::string> lines;
    const std::string report = reportOf(host);
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find("\n\r", at);
        std::string line = report.substr(at, end - at);
        std::size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space);
        at = end + 2;
    }
    return lines;
}

int callsOf(const FakeHost& host, const std::string& prefix) {
    int n = 0;
    for (const std::string& entry : host.log) n += entry.rfind(prefix, 0) == 0;
    return n;
}

// The files created after the group chain that follows the n-th make-directory: the
// next chain begins again with the destination.
std::vector<std::string> laterGroupsFiles(const FakeHost& host, int n) {
    std::vector<std::string> paths;
    int mkdirs = 0;
    bool nextChain = false;
    for (const std::string& entry : host.log) {
        if (entry.rfind("mkdir ", 0) == 0 && ++mkdirs > n && entry == "mkdir OUT") nextChain = true;
        if (nextChain && entry.rfind("create ", 0) == 0) paths.push_back(entry.substr(7));
    }
    return paths;
}

// Which call of the run is hit: the log entries that name it.
struct Kind {
    Call call;
    const char* logPrefix;
    bool canBeShort;
    const char* error;  // the report of the file it hits
};
constexpr Kind KINDS[] = {
    {Call::Read, "read ", true, " Read File Error!"},
    {Call::Write, "write ", true, " Write File Error!"},
    {Call::Create, "create ", false, " Open File Error!"},
    {Call::MakeDirectory, "mkdir ", false, " Open File Error!"},
};

TEST(FaultSweep, NoFileThatLostDataIsASuccessAndLaterFilesAreWritten) {
    const SweepVolume volume;
    FakeHost clean;
    ASSERT_EQ(runVolume(clean, volume.bytes, "OUT"), 7);
    int runs = 0;
    std::string counts;
    for (const Kind& kind : KINDS) {
        const int calls = callsOf(clean, kind.logPrefix);
        ASSERT_GT(calls, 0);
        counts += std::string(" ") + kind.logPrefix + std::to_string(calls);
        for (bool stopOnError : {false, true})
            for (bool isShort : {false, true}) {
                if (isShort && !kind.canBeShort) continue;
                for (int n = 1; n <= calls; ++n) {
                    SCOPED_TRACE(std::string(kind.logPrefix) + "#" + std::to_string(n) + (isShort ? " short" : " fails") +
                                 (stopOnError ? " -e" : ""));
                    FakeHost host;
                    isShort ? host.shortAt(kind.call, n) : host.failAt(kind.call, n);
                    const int code = runVolume(host, volume.bytes, stopOnError ? "OUT -e" : "OUT");
                    ++runs;
                    const std::map<std::string, std::string> lines = reportedLines(host);
                    // Reads 1 to 3 load the directory: the run ends before any file.
                    if (kind.call == Call::Read && n <= 3) {
                        EXPECT_EQ(code, 0);
                        EXPECT_TRUE(created(host).empty());
                        continue;
                    }
                    int written = 0;
                    std::optional<std::size_t> firstFailed;
                    for (std::size_t i = 0; i < volume.files.size(); ++i) {
                        const SweptFile& file = volume.files[i];
                        auto line = lines.find(file.path);
                        if (line == lines.end()) {
                            // Not reached: only behind a failed file under -e.
                            EXPECT_TRUE(stopOnError && firstFailed) << file.path << " was never tried";
                            EXPECT_EQ(host.files.count(file.path), 0u) << file.path;
                            continue;
                        }
                        if (line->second.empty()) {
                            ++written;
                            EXPECT_TRUE(host.files[file.path] == file.data) << file.path << " reported written, but differs";
                            continue;
                        }
                        EXPECT_EQ(line->second, kind.error) << file.path;
                        if (!firstFailed) firstFailed = i;
                    }
                    EXPECT_EQ(code, written);
                    if (kind.call == Call::MakeDirectory) {
                        // A failed make-directory costs at most the files of its
                        // group: every later group makes its whole chain again, from
                        // the destination. One that was made already costs nothing.
                        if (stopOnError) {
                            if (firstFailed) {
                                EXPECT_EQ(written, static_cast<int>(*firstFailed));
                            }
                            continue;
                        }
                        EXPECT_GE(written, static_cast<int>(volume.files.size()) - 2);
                        for (const std::string& path : laterGroupsFiles(host, n))
                            EXPECT_TRUE(lines.at(path).empty()) << path << " could still be written";
                        continue;
                    }
                    ASSERT_TRUE(firstFailed) << "a fault that no file noticed";
                    // A failed read, write or create costs its one file.
                    EXPECT_EQ(written, stopOnError ? static_cast<int>(*firstFailed)
                                                   : static_cast<int>(volume.files.size()) - 1);
                }
            }
    }
    std::printf("fault sweep: %d runs over the calls of a full run:%s\n", runs, counts.c_str());
}

}  // namespace
}  // namespace sfx::testing
