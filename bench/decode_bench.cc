// Decode speed of the packed method against zlib, libdeflate and LZ4 on the corpus.
//
// Each corpus file is cut into members of 1 MiB (the last one shorter), each piece is
// compressed once at set-up by every codec, every decoder is checked to give back the
// original, and then the decode of each file and of the whole corpus is measured in
// memory: first by Google Benchmark (its own lines), then each decoder in turns with
// zlib, pair by pair, which gives the summary table and the goals.
//
//   decode_bench [--corpus=DIR] [benchmark flags]
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pack/packed_member.h"
#include "paired.h"
#include "peer_codecs.h"
#include "unpack/crc16.h"
#include "unpack/decode_memory.h"
#include "unpack/unpack_member.h"
#include "unpack/work_area.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t PIECE_SIZE = 1 << 20;
// Google Benchmark's own runs: this many repetitions of at least MIN_TIME seconds each.
constexpr int REPETITIONS = 3;
constexpr double MIN_TIME = 0.1;
constexpr const char* CORPUS_FILES[] = {"text.txt", "source.h", "binary.elf", "compressed.gz"};

// How a piece is held compressed; our two decoders share one form.
enum Form { FORM_OURS, FORM_ZLIB, FORM_LIBDEFLATE, FORM_LZ4, FORM_COUNT };

enum Decoder {
    DECODER_OURS,
    DECODER_MEMBER_PATH,
    DECODER_ZLIB,
    DECODER_LIBDEFLATE,
    DECODER_LZ4,
    DECODER_COUNT
};

struct DecoderInfo {
    const char* name;   // in benchmark names
    const char* label;  // in the summary table
    Form form;
};

constexpr DecoderInfo DECODERS[DECODER_COUNT] = {
    {"ours", "ours, decoder alone", FORM_OURS},
    {"member_path", "ours, member path + CRCs", FORM_OURS},
    {"zlib", "zlib inflate (-9)", FORM_ZLIB},
    {"libdeflate", "libdeflate (-12)", FORM_LIBDEFLATE},
    {"lz4", "LZ4 safe (HC -12)", FORM_LZ4},
};

struct Piece {
    Bytes original;
    Bytes packed[FORM_COUNT];
};

// One file, or the whole corpus: the pieces that one benchmark decodes in turn.
struct Subject {
    std::string name;
    std::vector<const Piece*> pieces;
    std::size_t originalSize = 0;
    std::size_t packedSize[FORM_COUNT] = {};
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "decode_bench: %s\n", what.c_str());
    std::exit(2);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path + "; give --corpus=DIR, or set SFX_SHARED_DIR to the shared folder");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Compression at set-up -------------------------------------------------------

Bytes packOurs(const Bytes& data) {
    auto member = sfx::pack::encodePackedMember(data);
    if (!member) fail("our encoder refused a piece");
    return std::move(*member);
}

// Every (piece, form) pair is independent: spread them over a few threads, since the
// slow levels take most of the set-up.
void compressAll(std::vector<Piece>& pieces) {
    std::atomic<std::size_t> next{0};
    std::size_t tasks = pieces.size() * FORM_COUNT;
    auto worker = [&] {
        for (std::size_t task; (task = next++) < tasks;) {
            Piece& piece = pieces[task / FORM_COUNT];
            Form form = static_cast<Form>(task % FORM_COUNT);
            switch (form) {
                case FORM_OURS: piece.packed[form] = packOurs(piece.original); break;
                case FORM_ZLIB: piece.packed[form] = sfx::bench::packZlib(piece.original, 9); break;
                case FORM_LIBDEFLATE: piece.packed[form] = sfx::bench::packLibdeflate(piece.original, 12); break;
                case FORM_LZ4: piece.packed[form] = sfx::bench::packLz4(piece.original, LZ4HC_CLEVEL_MAX); break;
                case FORM_COUNT: break;
            }
        }
    };
    unsigned threadCount = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back(worker);
    for (auto& thread : threads) thread.join();
}

// ---- The member path's source and sink: one member in memory ------------------------

// Reads come from the member, writes go into a preallocated buffer.
class MemoryMember : public sfx::unpack::MemberSource, public sfx::unpack::MemberSink {
public:
    void start(std::span<const std::uint8_t> member, std::uint8_t* output, std::size_t room) {
        member_ = member;
        readAt_ = 0;
        output_ = output;
        room_ = room;
        written_ = 0;
    }
    std::size_t written() const { return written_; }

    bool read(std::span<std::uint8_t> into) override {
        if (into.size() > member_.size() - readAt_) return false;
        std::memcpy(into.data(), member_.data() + readAt_, into.size());
        readAt_ += into.size();
        return true;
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > room_ - written_) return false;
        std::memcpy(output_ + written_, bytes.data(), bytes.size());
        written_ += bytes.size();
        return true;
    }
    // Both lie in memory: the unpacker copies from and to them itself, each copy with
    // its CRC in one pass. Past either end, read() and write() say no.
    const std::uint8_t* readInPlace(std::size_t count) override {
        if (count > member_.size() - readAt_) return nullptr;
        readAt_ += count;
        return member_.data() + readAt_ - count;
    }
    std::uint8_t* writeInPlace(std::size_t count) override {
        if (count > room_ - written_) return nullptr;
        written_ += count;
        return output_ + written_ - count;
    }

private:
    std::span<const std::uint8_t> member_;
    std::size_t readAt_ = 0;
    std::uint8_t* output_ = nullptr;
    std::size_t room_ = 0;
    std::size_t written_ = 0;
};

// ---- Decoders ---------------------------------------------------------------------

// The state every decoder keeps across pieces, set up once, as a program that decodes
// many members would keep it. Each decode writes the piece into `output` and says
// whether it gave back exactly the piece's length.
class Decoders {
public:
    Decoders() : work_(std::make_unique<sfx::unpack::WorkArea>()), output_(PIECE_SIZE) {
        if (inflateInit2(&inflater_, -15) != Z_OK) fail("inflateInit2");
        decompressor_ = libdeflate_alloc_decompressor();
        if (!decompressor_) fail("libdeflate_alloc_decompressor");
    }
    ~Decoders() {
        inflateEnd(&inflater_);
        libdeflate_free_decompressor(decompressor_);
    }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // The decoded bytes of the last call.
    std::span<const std::uint8_t> output(Decoder decoder, std::size_t size) const {
        if (decoder == DECODER_OURS) size = produced_;
        return {output_.data(), size};
    }

    bool decode(Decoder decoder, const Piece& piece) {
        const Bytes& in = piece.packed[DECODERS[decoder].form];
        const std::size_t size = piece.original.size();
        switch (decoder) {
            case DECODER_OURS:
                return sfx::unpack::decodePackedMember(in, output_, *work_, produced_) && produced_ == size;
            case DECODER_MEMBER_PATH: {
                member_.start(in, output_.data(), output_.size());
                auto status = sfx::unpack::unpackMember(member_, member_, *work_, false);
                return status.ok && std::uint32_t(status.value) == size && member_.written() == size;
            }
            case DECODER_ZLIB: {
                inflateReset(&inflater_);
                inflater_.next_in = const_cast<Bytef*>(in.data());
                inflater_.avail_in = static_cast<uInt>(in.size());
                inflater_.next_out = output_.data();
                inflater_.avail_out = static_cast<uInt>(output_.size());
                return inflate(&inflater_, Z_FINISH) == Z_STREAM_END && inflater_.total_out == size;
            }
            case DECODER_LIBDEFLATE: {
                std::size_t actual = 0;
                return libdeflate_deflate_decompress(decompressor_, in.data(), in.size(),
                                                     output_.data(), output_.size(),
                                                     &actual) == LIBDEFLATE_SUCCESS &&
                       actual == size;
            }
            case DECODER_LZ4:
                return LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                                           reinterpret_cast<char*>(output_.data()),
                                           static_cast<int>(in.size()),
                                           static_cast<int>(output_.size())) == int(size);
            case DECODER_COUNT: break;
        }
        return false;
    }

private:
    std::unique_ptr<sfx::unpack::WorkArea> work_;
    MemoryMember member_;
    z_stream inflater_{};
    libdeflate_decompressor* decompressor_ = nullptr;
    Bytes output_;
    std::size_t produced_ = 0;
};

void checkRoundTrips(Decoders& decoders, std::span<const Subject> files) {
    for (const Subject& file : files) {
        for (std::size_t i = 0; i < file.pieces.size(); ++i) {
            const Piece& piece = *file.pieces[i];
            for (int d = 0; d < DECODER_COUNT; ++d) {
                Decoder decoder = static_cast<Decoder>(d);
                bool decoded = decoders.decode(decoder, piece);
                auto got = decoders.output(decoder, piece.original.size());
                if (!decoded || !std::equal(got.begin(), got.end(), piece.original.begin(),
                                            piece.original.end()))
                    fail(std::string(DECODERS[d].name) + " does not give back piece " +
                         std::to_string(i) + " of " + file.name);
            }
        }
    }
}

// ---- Results ----------------------------------------------------------------------

// Google Benchmark's own lines show its aggregates only (reported per repetition,
// they would come in the random order of the turns). The summary and the goals come
// from the paired runs below, not from these.
class AggregateReporter : public benchmark::ConsoleReporter {
public:
    AggregateReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs)
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) shown.push_back(run);
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
};

std::string benchmarkName(const Subject& subject, Decoder decoder) {
    return "decode/" + subject.name + "/" + DECODERS[decoder].name;
}

// Each decoder beside zlib on one subject: PAIRED_ROUNDS pairs of runs in turns, each
// run at least PAIRED_MINIMUM seconds of CPU; the ratio is taken pair by pair.
constexpr int PAIRED_ROUNDS = 9;
constexpr double PAIRED_MINIMUM = 0.05;

struct PairedFigures {
    sfx::bench::Spread megabytesPerSecond[DECODER_COUNT];
    sfx::bench::Spread versusZlib[DECODER_COUNT];
};

PairedFigures measurePaired(const Subject& subject, Decoders& decoders) {
    auto decodeAll = [&](Decoder decoder) {
        return [&subject, &decoders, decoder] {
            for (const Piece* piece : subject.pieces)
                if (!decoders.decode(decoder, *piece)) fail(std::string(DECODERS[decoder].name) + " failed");
        };
    };
    auto rates = [&](const std::vector<double>& seconds) {
        std::vector<double> megabytes;
        for (double s : seconds) megabytes.push_back(double(subject.originalSize) / s / 1e6);
        return sfx::bench::spreadOf(megabytes);
    };
    PairedFigures figures;
    std::vector<double> zlibSeconds;
    for (int d = 0; d < DECODER_COUNT; ++d) {
        if (d == DECODER_ZLIB) continue;
        auto runs = sfx::bench::runPaired(decodeAll(Decoder(d)), decodeAll(DECODER_ZLIB), PAIRED_ROUNDS,
                                          PAIRED_MINIMUM);
        figures.megabytesPerSecond[d] = rates(runs.secondsA);
        figures.versusZlib[d] = runs.speedup;
        zlibSeconds.insert(zlibSeconds.end(), runs.secondsB.begin(), runs.secondsB.end());
    }
    figures.megabytesPerSecond[DECODER_ZLIB] = rates(zlibSeconds);
    figures.versusZlib[DECODER_ZLIB] = {1, 1, 1};
    return figures;
}

// Crc16 over a buffer that stays in the core's cache, and over one far larger than the
// last-level cache, where memory bandwidth sets the pace instead.
constexpr std::size_t CRC16_IN_CACHE = 64 << 10;
constexpr std::size_t CRC16_OUT_OF_CACHE = 256 << 20;

sfx::bench::Spread measureCrc16(const Bytes& corpus, std::size_t size) {
    Bytes buffer(size);
    for (std::size_t at = 0; at < size; at += corpus.size())
        std::memcpy(buffer.data() + at, corpus.data(), std::min(corpus.size(), size - at));
    std::vector<double> gigabytes;
    for (int round = 0; round < PAIRED_ROUNDS; ++round) {
        double seconds = sfx::bench::secondsPerCall(
            [&] { benchmark::DoNotOptimize(sfx::unpack::updateCrc16(0, buffer.data(), buffer.size())); },
            PAIRED_MINIMUM);
        gigabytes.push_back(double(size) / seconds / 1e9);
    }
    return sfx::bench::spreadOf(gigabytes);
}

void printSummary(const std::vector<Subject>& subjects, const std::vector<PairedFigures>& figures,
                  sfx::bench::Spread crcInCache, sfx::bench::Spread crcOutOfCache) {
    std::printf("\nMedian of %d pairs of runs in turns (ours, zlib, ours, zlib, ...), each at least %.2f s of "
                "CPU; the range follows in brackets.\n",
                PAIRED_ROUNDS, PAIRED_MINIMUM);
    std::printf("\n| Data | Decoder | Size ratio | MB/s | x zlib |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        const Subject& subject = subjects[s];
        for (int d = 0; d < DECODER_COUNT; ++d) {
            double ratio = double(subject.packedSize[DECODERS[d].form]) / subject.originalSize;
            const auto& rate = figures[s].megabytesPerSecond[d];
            const auto& versus = figures[s].versusZlib[d];
            std::printf("| %s | %s | %.3f | %.0f (%.0f-%.0f) | %.2f (%.2f-%.2f) |\n", subject.name.c_str(),
                        DECODERS[d].label, ratio, rate.median, rate.low, rate.high, versus.median, versus.low,
                        versus.high);
        }
    }
    std::printf("\nCrc16: %.1f GB/s in cache (%zu KiB, %.1f-%.1f); %.1f GB/s out of cache (%zu MiB, %.1f-%.1f)\n",
                crcInCache.median, CRC16_IN_CACHE >> 10, crcInCache.low, crcInCache.high, crcOutOfCache.median,
                CRC16_OUT_OF_CACHE >> 20, crcOutOfCache.low, crcOutOfCache.high);

    sfx::bench::printGoalHeader();
    const PairedFigures& corpus = figures.back();
    sfx::bench::reportGoal("decoder alone / zlib, whole corpus", corpus.versusZlib[DECODER_OURS], 3.5, true);
    for (std::size_t i = 0; i + 1 < subjects.size(); ++i)
        sfx::bench::reportGoal("decoder alone / zlib, " + subjects[i].name, figures[i].versusZlib[DECODER_OURS],
                               2.8, true);
    sfx::bench::reportGoal("member path / zlib, whole corpus", corpus.versusZlib[DECODER_MEMBER_PATH], 3, true);
    sfx::bench::reportGoal("Crc16 in cache, GB/s", crcInCache, 30, true, "%.1f");
}

// ---- The run ----------------------------------------------------------------------

// Every corpus file cut into pieces and compressed; one subject per file, then the
// whole corpus. `pieces` must not grow afterwards: the subjects point into it.
std::vector<Subject> loadCorpus(const std::string& corpusDir, std::vector<Piece>& pieces) {
    std::vector<std::pair<std::string, std::size_t>> fileStarts;  // name, first piece
    for (const char* name : CORPUS_FILES) {
        Bytes data = readFile(corpusDir + "/" + name);
        fileStarts.emplace_back(name, pieces.size());
        for (std::size_t at = 0; at < data.size(); at += PIECE_SIZE) {
            std::size_t size = std::min(PIECE_SIZE, data.size() - at);
            pieces.push_back(Piece{Bytes(data.begin() + at, data.begin() + at + size), {}});
        }
    }
    std::fprintf(stderr, "compressing %zu pieces with 4 codecs...\n", pieces.size());
    compressAll(pieces);

    std::vector<Subject> subjects;
    Subject corpus{"corpus", {}, 0, {}};
    for (std::size_t f = 0; f < fileStarts.size(); ++f) {
        std::size_t end = f + 1 < fileStarts.size() ? fileStarts[f + 1].second : pieces.size();
        Subject subject{fileStarts[f].first, {}, 0, {}};
        for (std::size_t p = fileStarts[f].second; p < end; ++p) {
            subject.pieces.push_back(&pieces[p]);
            subject.originalSize += pieces[p].original.size();
            for (int form = 0; form < FORM_COUNT; ++form)
                subject.packedSize[form] += pieces[p].packed[form].size();
        }
        corpus.pieces.insert(corpus.pieces.end(), subject.pieces.begin(), subject.pieces.end());
        corpus.originalSize += subject.originalSize;
        for (int form = 0; form < FORM_COUNT; ++form)
            corpus.packedSize[form] += subject.packedSize[form];
        subjects.push_back(std::move(subject));
    }
    subjects.push_back(std::move(corpus));
    return subjects;
}

void registerDecodes(const std::vector<Subject>& subjects, Decoders& decoders) {
    for (const Subject& subject : subjects) {
        for (int d = 0; d < DECODER_COUNT; ++d) {
            Decoder decoder = static_cast<Decoder>(d);
            auto run = [&subject, &decoders, decoder](benchmark::State& state) {
                for (auto _ : state) {
                    for (const Piece* piece : subject.pieces)
                        if (!decoders.decode(decoder, *piece)) {
                            state.SkipWithError("decode failed");
                            return;
                        }
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(std::int64_t(state.iterations()) *
                                        std::int64_t(subject.originalSize));
            };
            benchmark::RegisterBenchmark(benchmarkName(subject, decoder).c_str(), run)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(MIN_TIME)
                ->Repetitions(REPETITIONS);
        }
    }
}

void registerCrc16(const Bytes& data) {
    auto run = [&data](benchmark::State& state) {
        for (auto _ : state) {
            std::uint16_t crc = sfx::unpack::updateCrc16(0, data.data(), data.size());
            benchmark::DoNotOptimize(crc);
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    };
    benchmark::RegisterBenchmark("crc16/corpus", run)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(MIN_TIME)
        ->Repetitions(REPETITIONS);
}

}  // namespace

int main(int argc, char** argv) {
    // The built-in folder, unless the shared folder is named at run time as the tests take it.
    std::string corpusDir = SFX_CORPUS_DIR;
    if (const char* shared = std::getenv("SFX_SHARED_DIR"); shared != nullptr && *shared != '\0')
        corpusDir = std::string(shared) + "/corpus";
    // Repetitions of all benchmarks run in random turns, so that a burst of load from
    // elsewhere spreads over them instead of hitting one; a later flag can turn it off.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--corpus=", 9) == 0)
            corpusDir = argv[i] + 9;
        else
            args.push_back(argv[i]);
    }
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    if (benchmark::ReportUnrecognizedArguments(argCount, args.data())) return 1;

    std::vector<Piece> pieces;
    std::vector<Subject> subjects = loadCorpus(corpusDir, pieces);
    Decoders decoders;
    std::fprintf(stderr, "checking that every decoder gives back the original...\n");
    checkRoundTrips(decoders, std::span(subjects).first(subjects.size() - 1));

    registerDecodes(subjects, decoders);
    Bytes wholeCorpus;
    for (const Piece& piece : pieces)
        wholeCorpus.insert(wholeCorpus.end(), piece.original.begin(), piece.original.end());
    registerCrc16(wholeCorpus);

    AggregateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::fprintf(stderr, "pairing each decoder with zlib, %d rounds...\n", PAIRED_ROUNDS);
    std::vector<PairedFigures> figures;
    for (const Subject& subject : subjects) figures.push_back(measurePaired(subject, decoders));
    printSummary(subjects, figures, measureCrc16(wholeCorpus, CRC16_IN_CACHE),
                 measureCrc16(wholeCorpus, CRC16_OUT_OF_CACHE));
    benchmark::Shutdown();
    return 0;
}
