// Packed size, encode speed and decode speed of every level of our encoder, beside
// zlib, libdeflate, LZ4 and zstd in the same run, on the corpus cut into 1 MiB members.
//
// Each codec compresses every piece once (on several threads, each piece's time
// taken on its own thread's CPU clock, so the speeds are those of one core); every
// decoder is checked to give back every piece; then the decode of each file's pieces
// is timed, best of several turns that go round all codecs. Our size counts each
// member's header; a piece that does not pack is stored, as `sfx build` does, and
// "decoded" by copying it.
//
//   level_bench [--corpus=DIR] [--repetitions=N] [--threads=N]
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <time.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pack/levels.h"
#include "pack/packed_member.h"
#include "peer_codecs.h"
#include "unpack/decode_memory.h"
#include "unpack/member_format.h"
#include "unpack/work_area.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t PIECE_SIZE = 1 << 20;
constexpr const char* CORPUS_FILES[] = {"text.txt", "source.h", "binary.elf", "compressed.gz"};
constexpr int FILE_COUNT = 4;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "level_bench: %s\n", what.c_str());
    std::exit(2);
}

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---- Codecs -------------------------------------------------------------------------

enum class Kind { Ours, Zlib, Libdeflate, Lz4Fast, Lz4High, Zstd };

struct Codec {
    std::string label;
    Kind kind;
    int level;
};

Bytes packOurs(const Bytes& data, int level) {
    auto member = sfx::pack::encodePackedMember(data, sfx::pack::levelOptions(level));
    // What does not pack is stored: its 8-byte header, then the data.
    if (!member || member->size() >= sfx::unpack::STORED_HEADER_SIZE + data.size()) {
        Bytes stored(sfx::unpack::STORED_HEADER_SIZE);
        std::copy(std::begin(sfx::unpack::MEMBER_MAGIC), std::end(sfx::unpack::MEMBER_MAGIC), stored.begin());
        stored.insert(stored.end(), data.begin(), data.end());
        return stored;
    }
    return std::move(*member);
}

Bytes packZstd(const Bytes& data, int level) {
    // A 32 KB window, as our format has.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 15);
    Bytes out(ZSTD_compressBound(data.size()));
    std::size_t size = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) fail("ZSTD_compress2");
    out.resize(size);
    return out;
}

Bytes pack(const Codec& codec, const Bytes& data) {
    switch (codec.kind) {
        case Kind::Ours: return packOurs(data, codec.level);
        case Kind::Zlib: return sfx::bench::packZlib(data, codec.level);
        case Kind::Libdeflate: return sfx::bench::packLibdeflate(data, codec.level);
        case Kind::Lz4Fast:
        case Kind::Lz4High: return sfx::bench::packLz4(data, codec.level);
        case Kind::Zstd: return packZstd(data, codec.level);
    }
    return {};
}

// One decoder of each kind, its state kept across pieces.
class Decoders {
public:
    Decoders() : work_(std::make_unique<sfx::unpack::WorkArea>()) {
        if (inflateInit2(&inflater_, -15) != Z_OK) fail("inflateInit2");
        decompressor_ = libdeflate_alloc_decompressor();
        zstd_ = ZSTD_createDCtx();
        if (!decompressor_ || !zstd_) fail("decoder set-up");
    }
    ~Decoders() {
        inflateEnd(&inflater_);
        libdeflate_free_decompressor(decompressor_);
        ZSTD_freeDCtx(zstd_);
    }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // Decodes `in` into `out`; true when it gives exactly out.size() bytes.
    bool decode(Kind kind, const Bytes& in, std::span<std::uint8_t> out) {
        switch (kind) {
            case Kind::Ours: {
                if (in[sfx::unpack::HEADER_METHOD] == sfx::unpack::METHOD_STORED) {
                    std::memcpy(out.data(), in.data() + sfx::unpack::STORED_HEADER_SIZE, out.size());
                    return in.size() == sfx::unpack::STORED_HEADER_SIZE + out.size();
                }
                std::size_t produced = 0;
                return sfx::unpack::decodePackedMember(in, out, *work_, produced) && produced == out.size();
            }
            case Kind::Zlib:
                inflateReset(&inflater_);
                inflater_.next_in = const_cast<Bytef*>(in.data());
                inflater_.avail_in = static_cast<uInt>(in.size());
                inflater_.next_out = out.data();
                inflater_.avail_out = static_cast<uInt>(out.size());
                return inflate(&inflater_, Z_FINISH) == Z_STREAM_END && inflater_.total_out == out.size();
            case Kind::Libdeflate: {
                std::size_t actual = 0;
                return libdeflate_deflate_decompress(decompressor_, in.data(), in.size(), out.data(), out.size(),
                                                     &actual) == LIBDEFLATE_SUCCESS &&
                       actual == out.size();
            }
            case Kind::Lz4Fast:
            case Kind::Lz4High:
                return LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                                           reinterpret_cast<char*>(out.data()), int(in.size()),
                                           int(out.size())) == int(out.size());
            case Kind::Zstd:
                return ZSTD_decompressDCtx(zstd_, out.data(), out.size(), in.data(), in.size()) == out.size();
        }
        return false;
    }

private:
    std::unique_ptr<sfx::unpack::WorkArea> work_;
    z_stream inflater_{};
    libdeflate_decompressor* decompressor_ = nullptr;
    ZSTD_DCtx* zstd_ = nullptr;
};

// ---- The run ------------------------------------------------------------------------

struct Piece {
    int file;
    Bytes original;
};

struct Result {
    std::size_t packed[FILE_COUNT] = {};
    double encodeSeconds = 0;
    double decodeSeconds[FILE_COUNT];
    std::vector<Bytes> pieces;  // packed, by piece
};

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void compress(const Codec& codec, const std::vector<Piece>& pieces, Result& result, unsigned threads) {
    result.pieces.assign(pieces.size(), {});
    std::vector<double> seconds(pieces.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < pieces.size();) {
            double start = threadSeconds();
            result.pieces[i] = pack(codec, pieces[i].original);
            seconds[i] = threadSeconds() - start;
        }
    };
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) running.emplace_back(worker);
    for (std::thread& thread : running) thread.join();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        result.packed[pieces[i].file] += result.pieces[i].size();
        result.encodeSeconds += seconds[i];
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The built-in folder, unless the shared folder is named at run time as the tests take it.
    std::string corpusDir = SFX_CORPUS_DIR;
    if (const char* shared = std::getenv("SFX_SHARED_DIR"); shared != nullptr && *shared != '\0')
        corpusDir = std::string(shared) + "/corpus";
    int repetitions = 6;
    // One thread by default: threads beside each other share caches and memory, and
    // the encode speeds are meant as one core's.
    unsigned threads = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--corpus=", 0) == 0)
            corpusDir = argument.substr(9);
        else if (argument.rfind("--repetitions=", 0) == 0)
            repetitions = std::max(1, std::atoi(argument.c_str() + 14));
        else if (argument.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argument.c_str() + 10)));
        else
            fail("unknown argument " + argument + " (--corpus=DIR, --repetitions=N, --threads=N)");
    }

    std::vector<Piece> pieces;
    std::size_t original[FILE_COUNT] = {};
    for (int f = 0; f < FILE_COUNT; ++f) {
        Bytes data = readFile(corpusDir + "/" + CORPUS_FILES[f]);
        original[f] = data.size();
        for (std::size_t at = 0; at < data.size(); at += PIECE_SIZE)
            pieces.push_back({f, Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + PIECE_SIZE))});
    }

    std::vector<Codec> codecs;
    for (int level = sfx::pack::MIN_LEVEL; level <= sfx::pack::MAX_LEVEL; ++level)
        codecs.push_back({"ours -" + std::to_string(level) + (level == sfx::pack::DEFAULT_LEVEL ? " (default)" : ""),
                          Kind::Ours, level});
    codecs.push_back({"zlib -9 (as gzip -9)", Kind::Zlib, 9});
    codecs.push_back({"libdeflate -12", Kind::Libdeflate, 12});
    codecs.push_back({"lz4 -1", Kind::Lz4Fast, 1});
    codecs.push_back({"lz4 -12", Kind::Lz4High, 12});
    codecs.push_back({"zstd -19, 32 KB window", Kind::Zstd, 19});

    std::vector<Result> results(codecs.size());
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        std::fprintf(stderr, "compressing with %s...\n", codecs[c].label.c_str());
        compress(codecs[c], pieces, results[c], threads);
    }

    Decoders decoders;
    Bytes output(PIECE_SIZE);
    for (std::size_t c = 0; c < codecs.size(); ++c)
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::span<std::uint8_t> out(output.data(), pieces[i].original.size());
            if (!decoders.decode(codecs[c].kind, results[c].pieces[i], out) ||
                !std::equal(out.begin(), out.end(), pieces[i].original.begin()))
                fail(codecs[c].label + " does not give back piece " + std::to_string(i));
        }
    for (Result& result : results) std::fill(std::begin(result.decodeSeconds), std::end(result.decodeSeconds), 1e30);
    std::fprintf(stderr, "timing the decoders, %d turns...\n", repetitions);
    for (int turn = 0; turn < repetitions; ++turn)
        for (std::size_t c = 0; c < codecs.size(); ++c)
            for (int f = 0; f < FILE_COUNT; ++f) {
                double start = threadSeconds();
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    if (pieces[i].file == f)
                        decoders.decode(codecs[c].kind, results[c].pieces[i],
                                        std::span(output.data(), pieces[i].original.size()));
                results[c].decodeSeconds[f] = std::min(results[c].decodeSeconds[f], threadSeconds() - start);
            }

    // ---- Tables ----
    std::size_t corpusSize = 0;
    for (std::size_t size : original) corpusSize += size;
    auto packedTotal = [&](const Result& r) {
        std::size_t total = 0;
        for (std::size_t size : r.packed) total += size;
        return total;
    };
    auto ratio = [&](const Result& r, int f) {
        return f < FILE_COUNT ? double(r.packed[f]) / double(original[f]) : double(packedTotal(r)) / double(corpusSize);
    };
    auto decodeSpeed = [&](const Result& r, int f) {  // MB/s; f == FILE_COUNT: the corpus
        if (f < FILE_COUNT) return double(original[f]) / r.decodeSeconds[f] / 1e6;
        double seconds = 0;
        for (double s : r.decodeSeconds) seconds += s;
        return double(corpusSize) / seconds / 1e6;
    };
    const std::size_t zlib = codecs.size() - 5;

    std::printf("\nSize (packed / original), members of 1 MiB:\n\n| Codec |");
    for (const char* name : CORPUS_FILES) std::printf(" %s |", name);
    std::printf(" corpus | encode MB/s, one core |\n|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        std::printf("| %s |", codecs[c].label.c_str());
        for (int f = 0; f <= FILE_COUNT; ++f) std::printf(" %.4f |", ratio(results[c], f));
        std::printf(" %.1f |\n", double(corpusSize) / results[c].encodeSeconds / 1e6);
    }
    std::printf("\nDecode MB/s, and times zlib's inflate (best of %d turns):\n\n| Codec |", repetitions);
    for (const char* name : CORPUS_FILES) std::printf(" %s |", name);
    std::printf(" corpus |\n|---|---:|---:|---:|---:|---:|\n");
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        std::printf("| %s |", codecs[c].label.c_str());
        for (int f = 0; f <= FILE_COUNT; ++f)
            std::printf(" %.0f (%.2f) |", decodeSpeed(results[c], f), decodeSpeed(results[c], f) / decodeSpeed(results[zlib], f));
        std::printf("\n");
    }

    // ---- Goals ----
    const Result& fast = results[0];
    const Result& standard = results[sfx::pack::DEFAULT_LEVEL - 1];
    const Result& tightest = results[sfx::pack::MAX_LEVEL - 1];
    const Result& gzip = results[zlib];
    const Result& lz4Fast = results[zlib + 2];
    const Result& lz4High = results[zlib + 3];
    std::printf("\n| Goal | Figure | Target | Result |\n|---|---:|---:|---|\n");
    auto atMost = [](const std::string& what, double figure, double target) {
        std::printf("| %s | %.4f | %.4f | %s |\n", what.c_str(), figure, target, figure < target ? "met" : "MISSED");
    };
    auto atLeast = [](const std::string& what, double figure, double target) {
        std::printf("| %s | %.2f | %.2f | %s |\n", what.c_str(), figure, target, figure >= target ? "met" : "MISSED");
    };
    for (int f = 0; f <= FILE_COUNT; ++f) {
        std::string name = f < FILE_COUNT ? CORPUS_FILES[f] : "corpus";
        atMost("-9 size below gzip -9, " + name, ratio(tightest, f), ratio(gzip, f));
    }
    for (int f = 0; f < 3; ++f)
        atMost(std::string("-9 size at most 0.90 x lz4 -12, ") + CORPUS_FILES[f], ratio(tightest, f),
               0.90 * ratio(lz4High, f));
    atMost("default size below gzip -9, corpus", ratio(standard, FILE_COUNT), ratio(gzip, FILE_COUNT));
    atLeast("default decode / zlib, corpus", decodeSpeed(standard, FILE_COUNT) / decodeSpeed(gzip, FILE_COUNT), 3.5);
    for (int f = 0; f < FILE_COUNT; ++f)
        atLeast(std::string("default decode / zlib, ") + CORPUS_FILES[f],
                decodeSpeed(standard, f) / decodeSpeed(gzip, f), 2.8);
    atLeast("default encode MB/s, one core", double(corpusSize) / standard.encodeSeconds / 1e6, 15);
    for (int f = 0; f < FILE_COUNT; ++f)
        atMost(std::string("-1 size below lz4 -1, ") + CORPUS_FILES[f], ratio(fast, f), ratio(lz4Fast, f));
    atLeast("-1 encode MB/s, one core", double(corpusSize) / fast.encodeSeconds / 1e6, 150);
    std::size_t grown = 0;
    for (std::size_t c = 0; c < sfx::pack::MAX_LEVEL; ++c)
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (results[c].pieces[i].size() > sfx::unpack::STORED_HEADER_SIZE + pieces[i].original.size()) ++grown;
    std::printf("| pieces grown beyond their stored header, all levels | %zu | 0 | %s |\n", grown,
                grown == 0 ? "met" : "MISSED");
    return 0;
}
