#include "pack/member_pipeline.h"

#include <algorithm>

#include "common/crc32c.h"
#include "common/start_thread.h"

namespace sfx::pack {

namespace {

// What a file holds while it waits for the writer.
std::uint64_t heldBytes(const PlannedFile& file) {
    return isStreamed(file.size) ? STREAM_BLOCK : file.size;
}

}  // namespace

MemberPipeline::MemberPipeline(std::vector<const PlannedFile*> files, FileReader read, MemberEncoder encoder,
                               unsigned threads, std::uint64_t byteLimit, SpareThreads* spare, FileScanner scan)
    : files_(std::move(files)), read_(std::move(read)), scan_(std::move(scan)), encoder_(std::move(encoder)),
      ahead_(2 * std::size_t(std::max(threads, 1u))), byteLimit_(byteLimit), spare_(spare), done_(files_.size()),
      started_(files_.size()) {
    unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), files_.size()));
    for (unsigned i = count; spare_ && i < threads; ++i) spare_->give();
    // Workers the host will not start are fewer threads, not a failed build; with none,
    // take() encodes each file itself.
    workers_.reserve(count);
    for (unsigned i = 0; i < count && common::startThread(workers_, [this] { work(); });) ++i;
}

MemberPipeline::~MemberPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::optional<std::size_t> MemberPipeline::nextToStart() const {
    std::optional<std::size_t> largest;
    const std::size_t reach = std::min(files_.size(), taken_ + ahead_);
    for (std::size_t i = next_; i < reach; ++i) {
        if (started_[i]) continue;
        // The file the writer waits for always starts; others while the bytes ahead allow.
        if (i != taken_ && bytesAhead_ + heldBytes(*files_[i]) > byteLimit_) continue;
        if (!largest || files_[i]->size > files_[*largest]->size) largest = i;
    }
    return largest;
}

void MemberPipeline::work() {
    bool holding = true;  // this worker's thread, unless given to the spare ones
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(mutex_);
            std::optional<std::size_t> start;
            auto ready = [&] {
                return stopping_ || next_ >= files_.size() || (start = nextToStart()).has_value();
            };
            if (!ready()) {
                if (spare_ && holding) spare_->give();
                holding = false;
                changed_.wait(lock, ready);
            }
            if (stopping_ || next_ >= files_.size()) break;
            index = *start;
            started_[index] = true;
            while (next_ < files_.size() && started_[next_]) ++next_;
            bytesAhead_ += heldBytes(*files_[index]);
        }
        if (spare_ && !holding) spare_->acquire();
        holding = true;
        EncodedFile file = encode(*files_[index]);
        {
            std::lock_guard lock(mutex_);
            done_[index] = std::move(file);
        }
        changed_.notify_all();
    }
    // No file left to start: the thread goes to the parses still running.
    if (spare_ && holding) spare_->give();
}

EncodedFile MemberPipeline::encode(const PlannedFile& planned) const {
    EncodedFile file;
    if (isStreamed(planned.size)) {
        StreamedScan scan;
        file.status = scan_(planned, scan);
        file.contentHash = scan.contentHash;
        file.checksum = scan.checksum;
        file.streamed = scan;
    } else if (file.status = read_(planned, file.data); file.status.ok) {
        file.contentHash = contentHash(file.data);
        file.checksum = common::updateCrc32c(0, file.data.data(), file.data.size());
        if (encoder_) file.member = encoder_(file.data);
        // The encoder's buffer has room for more than the data; the member waits
        // for the writer with no more than its own bytes.
        if (file.member) file.member->shrink_to_fit();
    }
    return file;
}

EncodedFile MemberPipeline::take(std::size_t index) {
    if (workers_.empty()) {
        taken_ = index + 1;
        return encode(*files_[index]);
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_[index].has_value(); });
    EncodedFile file = std::move(*done_[index]);
    done_[index].reset();
    taken_ = index + 1;
    bytesAhead_ -= heldBytes(*files_[index]);
    lock.unlock();
    changed_.notify_all();
    return file;
}

}  // namespace sfx::pack
