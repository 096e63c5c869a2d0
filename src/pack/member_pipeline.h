// The files of a volume read and encoded on worker threads, ahead of the writer, and
// handed to it in record order: the volume is the same whatever the number of threads.
// Of the files within reach, the largest starts first, so that a large file late in the
// order does not run alone at the end.
// A file larger than a packed member holds is not read whole but streamed
// (source_read.h): its worker makes the first pass, and the writer copies it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "pack/content_hash.h"
#include "pack/optimal_parse.h"
#include "pack/source_read.h"
#include "pack/volume_plan.h"

namespace sfx::pack {

// Encodes one file's bytes: the whole member, header included, or none (see
// volume_writer.h). Never given a streamed file, which only a stored member holds.
using MemberEncoder =
    std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> data)>;
// Reads one planned file whole.
using FileReader = std::function<BuildStatus(const PlannedFile& file, std::vector<std::uint8_t>& data)>;
// The first pass over a streamed file.
using FileScanner = std::function<BuildStatus(const PlannedFile& file, StreamedScan& scan)>;

struct EncodedFile {
    BuildStatus status = BuildStatus::success();  // of reading the file
    std::vector<std::uint8_t> data;                   // empty for a streamed file
    std::optional<std::vector<std::uint8_t>> member;  // the encoder's member, if it gave one
    std::uint64_t contentHash = 0;                    // of the bytes, to find files with the same bytes
    std::uint32_t checksum = 0;                       // CRC-32C of the bytes, for the extension block
    std::optional<StreamedScan> streamed;             // a streamed file's first pass

    std::uint64_t unpackedSize() const { return streamed ? streamed->stamp.size : data.size(); }
};

// The bytes of the files that workers have started and the writer has not yet taken, so
// that a tree of large files is not all held in memory at once; a streamed file counts
// as the block its first pass holds. The file the writer waits for starts whatever its
// size.
constexpr std::uint64_t PIPELINE_BYTES = 256ull << 20;

class MemberPipeline {
public:
    // `threads` workers (at least one) run at most two files each, and `byteLimit`,
    // ahead of take(): the files within reach are the next 2 x `threads` in order.
    // Where the host will not start them all there are fewer, and with none take()
    // encodes each file itself.
    // A worker gives its thread to `spare` while it has no file to start, for the
    // parses of the files in hand; the threads beyond the files' count are spare at once.
    MemberPipeline(std::vector<const PlannedFile*> files, FileReader read, MemberEncoder encoder, unsigned threads,
                   std::uint64_t byteLimit = PIPELINE_BYTES, SpareThreads* spare = nullptr,
                   FileScanner scan = scanStreamedFile);
    ~MemberPipeline();
    MemberPipeline(const MemberPipeline&) = delete;
    MemberPipeline& operator=(const MemberPipeline&) = delete;

    // The file at `index`, once ready; indices are taken in order, each once.
    EncodedFile take(std::size_t index);

private:
    void work();
    // Reads one file and encodes it, or makes a streamed file's first pass.
    EncodedFile encode(const PlannedFile& file) const;
    // The file a worker may start now: the largest not started of those within reach
    // that the bytes ahead allow (the one the writer waits for always does), the first
    // of them on a tie; none when no file may start.
    std::optional<std::size_t> nextToStart() const;

    std::vector<const PlannedFile*> files_;
    FileReader read_;
    FileScanner scan_;
    MemberEncoder encoder_;
    std::size_t ahead_;  // files in flight, the one the writer waits for included
    std::uint64_t byteLimit_;
    SpareThreads* spare_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<EncodedFile>> done_;
    std::vector<bool> started_;
    std::size_t next_ = 0;   // the first file not started
    std::size_t taken_ = 0;  // files the writer has taken
    std::uint64_t bytesAhead_ = 0;  // what the files started and not yet taken hold
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace sfx::pack
