// The peers' compressors as the benchmarks call them, each on one piece in memory:
// raw deflate from zlib and libdeflate, LZ4 (fast or HC), zstd with a 32 KB window.
// A failure ends the benchmark.
#pragma once

#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sfx::bench {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void peerFailed(const char* what) {
    std::fprintf(stderr, "benchmark: %s failed\n", what);
    std::exit(2);
}

// Raw deflate; level 9 is what gzip -9 makes.
inline Bytes packZlib(const Bytes& data, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) peerFailed("deflateInit2");
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) peerFailed("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes packLibdeflate(const Bytes& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) peerFailed("libdeflate_alloc_compressor");
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (size == 0) peerFailed("libdeflate_deflate_compress");
    out.resize(size);
    return out;
}

// Level 1 is LZ4's fast compressor, higher levels LZ4 HC.
inline Bytes packLz4(const Bytes& data, int level) {
    Bytes out(LZ4_compressBound(static_cast<int>(data.size())));
    const char* in = reinterpret_cast<const char*>(data.data());
    char* to = reinterpret_cast<char*>(out.data());
    int size = level <= 1 ? LZ4_compress_default(in, to, int(data.size()), int(out.size()))
                          : LZ4_compress_HC(in, to, int(data.size()), int(out.size()), level);
    if (size <= 0) peerFailed("LZ4 compression");
    out.resize(size);
    return out;
}

}  // namespace sfx::bench
