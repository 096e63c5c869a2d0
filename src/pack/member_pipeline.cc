#include "pack/member_pipeline.h"

#include <algorithm>
#include <cstring>

#include "common/crc32c.h"

namespace sfx::pack {

std::uint64_t contentHash(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = bytes.size() * MULTIPLIER;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 29;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ bytes[at]) * MULTIPLIER;
    return hash ^ (hash >> 32);
}

MemberPipeline::MemberPipeline(std::vector<const PlannedFile*> files, FileReader read, MemberEncoder encoder,
                               unsigned threads, std::uint64_t byteLimit, SpareThreads* spare)
    : files_(std::move(files)), read_(std::move(read)), encoder_(std::move(encoder)),
      ahead_(2 * std::size_t(std::max(threads, 1u))), byteLimit_(byteLimit), spare_(spare), done_(files_.size()) {
    unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), files_.size()));
    for (unsigned i = count; spare_ && i < threads; ++i) spare_->give();
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

MemberPipeline::~MemberPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool MemberPipeline::mayStart() const {
    if (next_ >= taken_ + ahead_) return false;
    // The file the writer waits for always starts; others while the bytes ahead allow.
    return next_ == taken_ || bytesAhead_ + files_[next_]->size <= byteLimit_;
}

void MemberPipeline::work() {
    bool holding = true;  // this worker's thread, unless given to the spare ones
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return stopping_ || next_ >= files_.size() || mayStart(); };
            if (!ready()) {
                if (spare_ && holding) spare_->give();
                holding = false;
                changed_.wait(lock, ready);
            }
            if (stopping_ || next_ >= files_.size()) break;
            index = next_++;
            bytesAhead_ += files_[index]->size;
        }
        if (spare_ && !holding) spare_->acquire();
        holding = true;
        EncodedFile file;
        file.status = read_(*files_[index], file.data);
        if (file.status.ok) {
            file.contentHash = contentHash(file.data);
            file.checksum = common::updateCrc32c(0, file.data.data(), file.data.size());
            if (encoder_) file.member = encoder_(file.data);
        }
        {
            std::lock_guard lock(mutex_);
            done_[index] = std::move(file);
        }
        changed_.notify_all();
    }
    // No file left to start: the thread goes to the parses still running.
    if (spare_ && holding) spare_->give();
}

EncodedFile MemberPipeline::take(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_[index].has_value(); });
    EncodedFile file = std::move(*done_[index]);
    done_[index].reset();
    taken_ = index + 1;
    bytesAhead_ -= files_[index]->size;
    lock.unlock();
    changed_.notify_all();
    return file;
}

}  // namespace sfx::pack
