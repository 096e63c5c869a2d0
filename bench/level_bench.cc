// Packed size, encode speed and decode speed of every level of our encoder, beside
// zlib, libdeflate, LZ4 and zstd in the same run, on the corpus cut into 1 MiB members.
//
// The codecs take turns: in each round every codec compresses the whole corpus, the
// first codec of a round moving on by one each round, and each piece's time is taken
// on its thread's CPU clock, so the speeds are those of one core. Every decoder is
// checked to give back every piece; then, again in rounds that go round all codecs,
// each decodes the whole corpus, and its ratio to zlib is taken within each round.
// Every figure is the median over the rounds, with its range. Our size counts each
// member's header; a piece that does not pack is stored, as `sfx build` does, and
// "decoded" by copying it.
//
//   level_bench [--corpus=DIR] [--encode-rounds=N] [--decode-rounds=N] [--threads=N]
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
#include "paired.h"
#include "peer_codecs.h"
#include "unpack/decode_memory.h"
#include "unpack/member_format.h"
#include "unpack/work_area.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1,048,576 bytes. The output buffer in main has this size too, so no piece may be longer.
constexpr std::size_t PIECE_SIZE = 1 << 20;
constexpr const char* CORPUS_FILES[] = {"text.txt", "source.h", "binary.elf", "compressed.gz"};
// Must equal the number of names in CORPUS_FILES. It sizes the per-file arrays, and as an index,
// one past the last file, it stands for the whole corpus.
constexpr int FILE_COUNT = 4;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "level_bench: %s\n", what.c_str());
    std::exit(2);
}

using sfx::bench::Spread;
using sfx::bench::spreadOf;
using sfx::bench::threadSeconds;

// ---- Codecs -------------------------------------------------------------------------

enum class Kind { Ours, Zlib, Libdeflate, Lz4Fast, Lz4High, Zstd };

// `kind` picks both the encoder and the decoder, while `level` reaches the encoder only. The two
// LZ4 kinds share their code on both sides, so only the level sets them apart.
struct Codec {
    std::string label;
    Kind kind;
    int level;
};

// A refused piece and one that packs too poorly take the same way out. A tie goes to the stored
// form: a full piece of 1,048,576 bytes is stored as soon as its packed form reaches 1,048,584.
Bytes packOurs(const Bytes& data, int level) {
    auto member = sfx::pack::encodePackedMember(data, sfx::pack::levelOptions(level));
    // What does not pack is stored: its 8-byte header, then the data.
    if (!member || member->size() >= sfx::unpack::STORED_HEADER_SIZE + data.size()) {
        // The vector starts zero-filled and only the magic is written over it, so the other header
        // bytes stay zero. The piece's length is not put in the header here; decode() takes it
        // from the size of its output span.
        Bytes stored(sfx::unpack::STORED_HEADER_SIZE);
        std::copy(std::begin(sfx::unpack::MEMBER_MAGIC), std::end(sfx::unpack::MEMBER_MAGIC), stored.begin());
        stored.insert(stored.end(), data.begin(), data.end());
        return stored;
    }
    return std::move(*member);
}

// The context lives for one call only, so worker threads share nothing here. Its creation and
// release fall within the time that compress() measures.
Bytes packZstd(const Bytes& data, int level) {
    // A 32 KB window, as our format has.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    // Window log 15 means 2^15 = 32,768 bytes. An explicit value overrides the window that the
    // level would choose by itself.
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 15);
    // The bound is the worst case for this input length, so the single call cannot run out of
    // room. The surplus is cut off by the resize below.
    Bytes out(ZSTD_compressBound(data.size()));
    std::size_t size = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    // The returned size doubles as an error code, so it has to be tested before it is used as a
    // length.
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
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new Kind is not handled.
    return {};
}

// One decoder of each kind, its state kept across pieces.
class Decoders {
public:
    Decoders() : work_(std::make_unique<sfx::unpack::WorkArea>()) {
        // Negative window bits select raw deflate with a window of up to 2^15 bytes: no zlib
        // header is expected and no checksum is computed, so neither adds to zlib's time.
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
    // The members are raw handles that the destructor releases, so a copy would release them a
    // second time.
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // Decodes `in` into `out`; true when it gives exactly out.size() bytes.
    bool decode(Kind kind, const Bytes& in, std::span<std::uint8_t> out) {
        switch (kind) {
            case Kind::Ours: {
                // packOurs() may return either form, so the method byte decides before our decoder
                // is called.
                if (in[sfx::unpack::HEADER_METHOD] == sfx::unpack::METHOD_STORED) {
                    std::memcpy(out.data(), in.data() + sfx::unpack::STORED_HEADER_SIZE, out.size());
                    return in.size() == sfx::unpack::STORED_HEADER_SIZE + out.size();
                }
                std::size_t produced = 0;
                // Success alone is not enough: the decoder reports the length separately, and a
                // member that decodes well to fewer bytes must still count as a failure.
                return sfx::unpack::decodePackedMember(in, out, *work_, produced) && produced == out.size();
            }
            case Kind::Zlib:
                // Keeps the allocated state and sets total_out back to 0, so that the length test
                // below counts this piece alone and not the sum of all pieces so far.
                inflateReset(&inflater_);
                // The cast is for zlib's declaration of next_in, which is not const by default;
                // inflate() only reads through it.
                inflater_.next_in = const_cast<Bytef*>(in.data());
                inflater_.avail_in = static_cast<uInt>(in.size());
                inflater_.next_out = out.data();
                inflater_.avail_out = static_cast<uInt>(out.size());
                // All input and all output room are given at once, so one call has to finish. If
                // the room runs out before the stream ends, the result is not Z_STREAM_END and the
                // piece fails.
                return inflate(&inflater_, Z_FINISH) == Z_STREAM_END && inflater_.total_out == out.size();
            case Kind::Libdeflate: {
                std::size_t actual = 0;
                // As `actual` is passed, libdeflate also reports success for output shorter than
                // the room, hence the separate length test.
                return libdeflate_deflate_decompress(decompressor_, in.data(), in.size(), out.data(), out.size(),
                                                     &actual) == LIBDEFLATE_SUCCESS &&
                       actual == out.size();
            }
            case Kind::Lz4Fast:
            case Kind::Lz4High:
                // The return value is the decoded length, or negative on an error, so this one
                // comparison covers both. The casts to int fit because a piece is at most 1 MiB.
                return LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                                           reinterpret_cast<char*>(out.data()), int(in.size()),
                                           int(out.size())) == int(out.size());
            case Kind::Zstd:
                // Error codes are values near the top of size_t, far above a piece's length, so
                // they fail this comparison without a call to ZSTD_isError.
                return ZSTD_decompressDCtx(zstd_, out.data(), out.size(), in.data(), in.size()) == out.size();
        }
        return false;
    }

private:
    // Every decode of ours works in this same area, and the peers' states below are reused
    // likewise, so one Decoders must not serve two threads at once.
    std::unique_ptr<sfx::unpack::WorkArea> work_;
    z_stream inflater_{};
    libdeflate_decompressor* decompressor_ = nullptr;
    ZSTD_DCtx* zstd_ = nullptr;
};

// ---- The run ------------------------------------------------------------------------

struct Piece {
    // Index into CORPUS_FILES.
    int file;
    Bytes original;
};

// The figures of one codec; results[c] in main belongs to codecs[c].
struct Result {
    // Bytes by file, summed in the first round only; further rounds would count the same pieces
    // again.
    std::size_t packed[FILE_COUNT] = {};
    std::vector<double> encodeSeconds;                  // by round: the whole corpus
    std::vector<double> decodeSeconds[FILE_COUNT + 1];  // by round: each file, then the corpus
    // Same order as the `pieces` list in main, which lets index i pair a packed piece with its
    // original.
    std::vector<Bytes> pieces;                          // packed, by piece
};

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One round of one codec: every piece compressed, the packed pieces kept from the
// first round (they are the same in every round).
void compress(const Codec& codec, const std::vector<Piece>& pieces, Result& result, unsigned threads) {
    // Both vectors get their full size before the threads start. Each thread then writes only the
    // elements whose index it drew, so no lock is needed and nothing is reallocated under another
    // thread.
    std::vector<Bytes> packed(pieces.size());
    std::vector<double> seconds(pieces.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands out each index once. With 2 threads and 3 pieces, the indices
        // 0 to 2 are worked on, then the threads draw 3 and 4 and stop.
        for (std::size_t i; (i = next++) < pieces.size();) {
            double start = threadSeconds();
            packed[i] = pack(codec, pieces[i].original);
            seconds[i] = threadSeconds() - start;
        }
    };
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) running.emplace_back(worker);
    // The results may be read only after every join, which also makes the threads' writes visible
    // here.
    for (std::thread& thread : running) thread.join();
    // CPU time is added up over the pieces, whatever thread ran them: four pieces of 0.1 s count
    // as 0.4 s even if four threads did them side by side.
    double total = 0;
    for (double s : seconds) total += s;
    result.encodeSeconds.push_back(total);
    if (result.pieces.empty()) {
        // The sizes are added before the move below, which leaves `packed` without its elements.
        for (std::size_t i = 0; i < pieces.size(); ++i) result.packed[pieces[i].file] += packed[i].size();
        result.pieces = std::move(packed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The built-in folder, unless the shared folder is named at run time as the tests take it.
    std::string corpusDir = SFX_CORPUS_DIR;
    // A variable that is set but empty counts as not set. --corpus is parsed later and so wins
    // over both folders.
    if (const char* shared = std::getenv("SFX_SHARED_DIR"); shared != nullptr && *shared != '\0')
        corpusDir = std::string(shared) + "/corpus";
    int encodeRounds = 3;
    int decodeRounds = 7;
    // One thread by default: threads beside each other share caches and memory, and
    // the encode speeds are meant as one core's.
    unsigned threads = 1;
    // rfind with position 0 can match only at the start, so it is a prefix test. The offsets 9, 16
    // and 10 are the prefix lengths. atoi gives 0 for text that is no number, and max lifts that
    // to 1, so each table has at least one round to take a median of.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--corpus=", 0) == 0)
            corpusDir = argument.substr(9);
        else if (argument.rfind("--encode-rounds=", 0) == 0)
            encodeRounds = std::max(1, std::atoi(argument.c_str() + 16));
        else if (argument.rfind("--decode-rounds=", 0) == 0)
            decodeRounds = std::max(1, std::atoi(argument.c_str() + 16));
        else if (argument.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argument.c_str() + 10)));
        else
            fail("unknown argument " + argument +
                 " (--corpus=DIR, --encode-rounds=N, --decode-rounds=N, --threads=N)");
    }

    std::vector<Piece> pieces;
    std::size_t original[FILE_COUNT] = {};
    for (int f = 0; f < FILE_COUNT; ++f) {
        Bytes data = readFile(corpusDir + "/" + CORPUS_FILES[f]);
        original[f] = data.size();
        // A file of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB; an empty file gives none.
        for (std::size_t at = 0; at < data.size(); at += PIECE_SIZE)
            pieces.push_back({f, Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + PIECE_SIZE))});
    }

    // The order matters further down: our levels come first and ascending, so that level n is
    // found at index n - 1, and the five peers follow, found by their distance from zlib.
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
    for (int round = 0; round < encodeRounds; ++round) {
        std::fprintf(stderr, "compressing, round %d of %d...\n", round + 1, encodeRounds);
        for (std::size_t k = 0; k < codecs.size(); ++k) {
            // With 14 codecs, round 2 would start at codec 2 and come to codec 0 at k = 12, so no
            // codec keeps the same place in every round.
            std::size_t c = (k + std::size_t(round)) % codecs.size();
            compress(codecs[c], pieces, results[c], threads);
        }
    }

    Decoders decoders;
    Bytes output(PIECE_SIZE);
    for (std::size_t c = 0; c < codecs.size(); ++c)
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The span has exactly the original's length, and decode() accepts no other, so
            // comparing from the original's start needs no end iterator for it.
            std::span<std::uint8_t> out(output.data(), pieces[i].original.size());
            if (!decoders.decode(codecs[c].kind, results[c].pieces[i], out) ||
                !std::equal(out.begin(), out.end(), pieces[i].original.begin()))
                fail(codecs[c].label + " does not give back piece " + std::to_string(i));
        }
    std::fprintf(stderr, "timing the decoders, %d rounds...\n", decodeRounds);
    // The results of these decodes are not looked at: the same packed pieces have just passed the
    // check above, and a comparison here would be timed as well.
    for (int round = 0; round < decodeRounds; ++round)
        for (std::size_t k = 0; k < codecs.size(); ++k) {
            std::size_t c = (k + std::size_t(round)) % codecs.size();
            double corpusSeconds = 0;
            for (int f = 0; f < FILE_COUNT; ++f) {
                // One reading covers all pieces of a file. Everything runs on the main thread, so
                // both readings come from the same clock.
                double start = threadSeconds();
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    if (pieces[i].file == f)
                        decoders.decode(codecs[c].kind, results[c].pieces[i],
                                        std::span(output.data(), pieces[i].original.size()));
                double seconds = threadSeconds() - start;
                results[c].decodeSeconds[f].push_back(seconds);
                corpusSeconds += seconds;
            }
            // Each codec adds one entry per round, in whatever turn it ran, so entry r is round r
            // for all of them. versusZlib() relies on that.
            results[c].decodeSeconds[FILE_COUNT].push_back(corpusSeconds);
        }

    // ---- Tables ----
    std::size_t corpusSize = 0;
    for (std::size_t size : original) corpusSize += size;
    auto packedTotal = [&](const Result& r) {
        std::size_t total = 0;
        for (std::size_t size : r.packed) total += size;
        return total;
    };
    // The corpus ratio is total over total, not the mean of the files' ratios: files of 100 and
    // 300 bytes packed to 50 and 60 give 110 / 400 = 0.275, not 0.35.
    auto ratio = [&](const Result& r, int f) {
        return f < FILE_COUNT ? double(r.packed[f]) / double(original[f]) : double(packedTotal(r)) / double(corpusSize);
    };
    auto sizeOf = [&](int f) { return f < FILE_COUNT ? original[f] : corpusSize; };
    // MB/s over the rounds; f == FILE_COUNT: the corpus.
    auto decodeSpeed = [&](const Result& r, int f) {
        std::vector<double> rates;
        // MB here is 10^6 bytes: a piece of 1 MiB decoded in 1 ms counts as about 1049 MB/s.
        for (double s : r.decodeSeconds[f]) rates.push_back(double(sizeOf(f)) / s / 1e6);
        return spreadOf(rates);
    };
    auto encodeSpeed = [&](const Result& r) {
        std::vector<double> rates;
        for (double s : r.encodeSeconds) rates.push_back(double(corpusSize) / s / 1e6);
        return spreadOf(rates);
    };
    // Five peers were appended after our levels, zlib first among them. A peer added to or taken
    // from the list changes this 5, and perhaps the offsets used for the goals.
    const std::size_t zlib = codecs.size() - 5;
    // Times zlib's inflate, within each round.
    auto versusZlib = [&](const Result& r, int f) {
        std::vector<double> ratios;
        // zlib's time is divided by the codec's own, so above 1 is faster than zlib: 0.020 s
        // against 0.005 s gives 4. zlib's own row comes out as 1.
        for (std::size_t round = 0; round < r.decodeSeconds[f].size(); ++round)
            ratios.push_back(results[zlib].decodeSeconds[f][round] / r.decodeSeconds[f][round]);
        return spreadOf(ratios);
    };

    std::printf("\nSize (packed / original), members of 1 MiB; encode MB/s on one core, median of %d rounds "
                "(range):\n\n| Codec |",
                encodeRounds);
    for (const char* name : CORPUS_FILES) std::printf(" %s |", name);
    // The alignment row is written out for four files: one column for the codec, four for the
    // files, one for the corpus and one for the speed.
    std::printf(" corpus | encode MB/s, one core |\n|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        std::printf("| %s |", codecs[c].label.c_str());
        // Runs to FILE_COUNT inclusive; the last turn fills the corpus column.
        for (int f = 0; f <= FILE_COUNT; ++f) std::printf(" %.4f |", ratio(results[c], f));
        Spread encode = encodeSpeed(results[c]);
        std::printf(" %.1f (%.1f-%.1f) |\n", encode.median, encode.low, encode.high);
    }
    std::printf("\nDecode MB/s, and times zlib's inflate within each round; medians of %d rounds:\n\n| Codec |",
                decodeRounds);
    for (const char* name : CORPUS_FILES) std::printf(" %s |", name);
    std::printf(" corpus |\n|---|---:|---:|---:|---:|---:|\n");
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        std::printf("| %s |", codecs[c].label.c_str());
        for (int f = 0; f <= FILE_COUNT; ++f)
            std::printf(" %.0f (%.2f) |", decodeSpeed(results[c], f).median, versusZlib(results[c], f).median);
        std::printf("\n");
    }

    // ---- Goals ----
    const Result& fast = results[0];
    const Result& standard = results[sfx::pack::DEFAULT_LEVEL - 1];
    const Result& tightest = results[sfx::pack::MAX_LEVEL - 1];
    const Result& gzip = results[zlib];
    // Counted from zlib in the order of the list: +1 is libdeflate, +2 lz4 -1, +3 lz4 -12.
    const Result& lz4Fast = results[zlib + 2];
    const Result& lz4High = results[zlib + 3];
    // Sizes do not vary between rounds, so median, low and high are the same value in the form
    // that reportGoal() takes.
    auto exact = [](double v) { return Spread{v, v, v}; };
    sfx::bench::printGoalHeader();
    // In these calls `false` goes with goals that are upper limits, such as sizes, and `true` with
    // speeds that must at least be reached.
    for (int f = 0; f <= FILE_COUNT; ++f) {
        std::string name = f < FILE_COUNT ? CORPUS_FILES[f] : "corpus";
        sfx::bench::reportGoal("-9 size at most gzip -9's, " + name, exact(ratio(tightest, f)), ratio(gzip, f), false,
                               "%.4f");
    }
    // Covers the first three files only; compressed.gz, at index 3, has no goal against lz4 -12.
    for (int f = 0; f < 3; ++f)
        sfx::bench::reportGoal(std::string("-9 size at most 0.90 x lz4 -12, ") + CORPUS_FILES[f],
                               exact(ratio(tightest, f)), 0.90 * ratio(lz4High, f), false, "%.4f");
    sfx::bench::reportGoal("default size, corpus, no worse than 0.3209", exact(ratio(standard, FILE_COUNT)), 0.3209,
                           false, "%.4f");
    // The decoder's goals are decode_bench's, which pairs each decode with zlib's.
    sfx::bench::reportGoal("default encode MB/s, one core", encodeSpeed(standard), 15, true, "%.1f");
    for (int f = 0; f < FILE_COUNT; ++f)
        sfx::bench::reportGoal(std::string("-1 size at most lz4 -1's, ") + CORPUS_FILES[f], exact(ratio(fast, f)),
                               ratio(lz4Fast, f), false, "%.4f");
    sfx::bench::reportGoal("-1 encode MB/s, one core", encodeSpeed(fast), 150, true, "%.1f");
    // Checks the fallback in packOurs(): a stored piece is exactly header plus data and is not
    // counted, so one byte more is needed to raise this above 0.
    std::size_t grown = 0;
    // Stops at MAX_LEVEL because our levels fill the front of the list; the peers after them have
    // no stored form to be held to.
    for (std::size_t c = 0; c < sfx::pack::MAX_LEVEL; ++c)
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (results[c].pieces[i].size() > sfx::unpack::STORED_HEADER_SIZE + pieces[i].original.size()) ++grown;
    sfx::bench::reportGoal("pieces grown beyond their stored header, all levels", exact(double(grown)), 0, false,
                           "%.0f");
    return 0;
}
