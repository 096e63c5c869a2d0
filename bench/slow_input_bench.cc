// Whole runs of the stub over degenerate volumes of up to 1 MB, in memory: the inputs
// that cost the most per byte. Each run is the stub's, through an in-memory host that
// counts what is written and stores nothing.
//
//   chain:   some 32,500 chained groups whose names all run to the end of the
//            directory, walked by 16 specs that select none of them
//   records: 64 KB of one-byte records in one group, walked by 16 specs that select
//            none, and extracted by one that selects all
//   tables:  members whose every chunk sends three full code tables for one byte
//   empty:   members of 255 chunks of empty literal runs between 2-byte matches
//
// The goal: no volume of up to 1 MB takes more than 0.2 s to walk with 16 specs.
//
//   slow_input_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/run_stub.h"
#include "memory_host.h"
#include "support/volume_fixture.h"
#include "unpack/stream_writer.h"

namespace {

using sfx::testing::Bytes;
using namespace sfx::testing;

constexpr std::size_t VOLUME_LIMIT = 1 << 20;
constexpr std::uint32_t DIRECTORY_SIZE = 0xFFFF;
const Bytes STUB(64, 0x4D);

// Sixteen specs that select no file of these volumes: each enters the top-level group
// alone and matches none of its names.
std::string sixteenSpecs() {
    std::string line = "OUT";
    for (char c = 'A'; c < 'A' + 16; ++c) line += std::string(" ZZ") + c + "*.*";
    return line;
}

// The directory right behind the stub, then `members`, then the trailer.
Bytes volumeOf(const Bytes& body, const Bytes& members) {
    RawVolume volume(STUB);
    const std::uint32_t directoryAt = volume.append(directoryBytes(body));
    volume.append(members);
    volume.appendTrailer(directoryAt);
    return volume.bytes;
}

// Groups at every even offset whose two bytes are both nonzero, each pointing at the
// next, the last at directorySize; every other byte nonzero but the directory's last.
// So every group's name runs from behind its nextGroupOffset to the very end.
Bytes chainVolume(int& groups) {
    Bytes directory(DIRECTORY_SIZE, 'A');
    directory[DIRECTORY_SIZE - 1] = 0;
    std::vector<std::uint32_t> at{8};
    for (std::uint32_t g = 0x0102; g + 2 < DIRECTORY_SIZE - 1; g += 2)
        if ((g & 0xFF) != 0) at.push_back(g);
    for (std::size_t i = 0; i < at.size(); ++i)
        sfx::common::writeBe16(directory, at[i], static_cast<std::uint16_t>(i + 1 < at.size() ? at[i + 1] : DIRECTORY_SIZE));
    groups = static_cast<int>(at.size());
    // Filled up to 1 MB behind the directory: the walk reads none of it.
    return volumeOf(Bytes(directory.begin() + 8, directory.end()), Bytes(VOLUME_LIMIT - STUB.size() - DIRECTORY_SIZE - 4));
}

// One group of one-character records, all on one stored member of one byte.
Bytes recordsVolume(int& records) {
    const std::uint32_t memberAt = static_cast<std::uint32_t>(STUB.size() + DIRECTORY_SIZE);
    Bytes body = {0, 0, 0};  // nextGroupOffset, set below; the empty name
    records = 0;
    while (body.size() + 6 + 1 <= DIRECTORY_SIZE - 8) {
        appendBytes(body, recordBytes(std::string(1, static_cast<char>('A' + records % 26)), memberAt));
        ++records;
    }
    body.resize(DIRECTORY_SIZE - 8, 0);  // the terminator, and padding up to the size
    sfx::common::writeBe16(body, 0, DIRECTORY_SIZE);
    return volumeOf(body, storedMember("x"));
}

// Packed members one after another, each a record of the top-level group, until the
// volume reaches 1 MB.
Bytes membersVolume(const Bytes& member, int& count) {
    count = static_cast<int>((VOLUME_LIMIT - STUB.size() - 4) / (member.size() + 13));
    count = std::min(count, static_cast<int>((DIRECTORY_SIZE - 16) / 13));
    std::vector<RawRecord> records;
    for (int i = 0; i < count; ++i) records.push_back({"M" + std::to_string(100000 + i).substr(1), 0});
    const std::size_t bodySize = groupBytes(0, "", records).size();
    const std::uint32_t membersAt = static_cast<std::uint32_t>(STUB.size() + 8 + bodySize);
    for (int i = 0; i < count; ++i) records[i].memberOffset = membersAt + static_cast<std::uint32_t>(i * member.size());
    const Bytes body = groupBytes(static_cast<std::uint16_t>(8 + bodySize), "", records);
    Bytes members;
    for (int i = 0; i < count; ++i) appendBytes(members, member);
    return volumeOf(body, members);
}

// 255 chunks, each three full tables and one literal byte.
Bytes tablesMember() {
    const CodeTable full = fullTable();
    StreamWriter w;
    w.bits(0, 2);
    Bytes unpacked;
    for (int c = 0; c < 255; ++c) {
        chunkHeader(w, &full, &full, &full, 1);
        literalRun(w, full, {static_cast<std::uint8_t>(c)});
        unpacked.push_back(static_cast<std::uint8_t>(c));
    }
    return packedMember(w.bytes, unpacked, 255);
}

// 255 chunks of empty literal runs, each between 2-byte matches at distance 1: one
// bit for each value, three bits for every two bytes of output.
Bytes emptyRunsMember(std::uint32_t matchesPerChunk) {
    const CodeTable oneBit({1, 1});  // values 0 and 1
    StreamWriter w;
    w.bits(0, 2);
    Bytes unpacked;
    for (int c = 0; c < 255; ++c) {
        chunkHeader(w, &oneBit, &oneBit, &oneBit, matchesPerChunk + 1);
        literalRun(w, oneBit, {'e'});  // the first run gives the matches their source
        unpacked.push_back('e');
        for (std::uint32_t m = 0; m < matchesPerChunk; ++m) {
            match(w, oneBit, oneBit, 0, 0);  // distance 1, length 2
            literalRun(w, oneBit, {});
            unpacked.insert(unpacked.end(), {'e', 'e'});
        }
    }
    return packedMember(w.bytes, unpacked, 255);
}

void runOnce(benchmark::State& state, const Bytes& volume, const std::string& commandLine, int expectedCode) {
    const std::span<const std::uint8_t> line(reinterpret_cast<const std::uint8_t*>(commandLine.data()), commandLine.size());
    for (auto _ : state) {
        sfx::fuzz::MemoryHost host(volume, line);
        host.diskSpace = SIZE_MAX;
        const int code = sfx::driver::runStub(host, "ARCSET_1.EXE");
        if (code != expectedCode) {
            state.SkipWithError(("exit code " + std::to_string(code) + ", not " + std::to_string(expectedCode)).c_str());
            return;
        }
    }
    state.counters["volume_KB"] = static_cast<double>(volume.size()) / 1024;
    state.counters["specs"] = commandLine.find(' ') == std::string::npos ? 1 : 16;
}

}  // namespace

int main(int argc, char** argv) {
    int groups = 0, records = 0, tableMembers = 0, emptyMembers = 0;
    const Bytes chain = chainVolume(groups);
    const Bytes oneByteRecords = recordsVolume(records);
    const Bytes tables = membersVolume(tablesMember(), tableMembers);
    const Bytes empty = membersVolume(emptyRunsMember(2000), emptyMembers);
    std::printf("chain: %d groups; records: %d; tables: %d members of 255 chunks; empty runs: %d members of 255 chunks\n",
                groups, records, tableMembers, emptyMembers);

    const std::string specs = sixteenSpecs();
    benchmark::RegisterBenchmark("chain/16 specs", runOnce, chain, specs, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("records/16 specs", runOnce, oneByteRecords, specs, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("records/extract all", runOnce, oneByteRecords, std::string("OUT"), records % 256)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tables/extract all", runOnce, tables, std::string("OUT"), tableMembers % 256)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("empty runs/extract all", runOnce, empty, std::string("OUT"), emptyMembers % 256)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
