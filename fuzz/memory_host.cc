/*
 * Serves a program's file calls from vectors and counters, so a run depends only on the volume,
 * the command line and the chosen fault. Reads, writes and creates each pass through faultNow,
 * which advances that kind's own counter and leaves its verdict in hit_ for the caller to act on.
 * Reads and seeks share one volume position; writes to all files draw on one disk allowance.
 */
#include "memory_host.h"

#include <algorithm>
#include <cstring>

#include "fuzz_check.h"

namespace sfx::fuzz {

std::vector<std::uint8_t> commandTailOf(std::span<const std::uint8_t> commandLine) {
    // "OUT" becomes 3, the three letters and 0x0D. Past 255 bytes the length byte stays at 255,
    // though the whole text is stored.
    std::vector<std::uint8_t> tail(commandLine.size() + 2, 0x0D);
    tail[0] = static_cast<std::uint8_t>(std::min<std::size_t>(commandLine.size(), 255));
    std::copy(commandLine.begin(), commandLine.end(), tail.begin() + 1);
    return tail;
}

MemoryHost::MemoryHost(std::span<const std::uint8_t> volumeBytes, std::span<const std::uint8_t> commandLine)
    : volume(volumeBytes.begin(), volumeBytes.end()), tail_(commandTailOf(commandLine)) {
    // No strings, the count word 1, the program's path and its NUL.
    static constexpr char ENVIRONMENT[] = "\0\1\0C:\\VOLUME.EXE";
    environment_.assign(ENVIRONMENT, ENVIRONMENT + sizeof ENVIRONMENT);
}

// Clearing hit_ on each call that is not faulted matters: read and write test it afterwards, and a
// stale ShortRead would halve later reads too.
bool MemoryHost::faultNow(Fault a, Fault b, unsigned& count) {
    ++count;
    if ((fault_ == a || fault_ == b) && count == faultAt_) {
        hit_ = fault_;
        return true;
    }
    hit_ = Fault::None;
    return false;
}

std::optional<platform::Handle> MemoryHost::open(const char* dosPath) {
    if (std::strcmp(dosPath, VOLUME_PATH) != 0) return std::nullopt;
    return VOLUME_HANDLE;
}

std::optional<platform::Handle> MemoryHost::create(const char* dosPath, std::size_t trustedLength) {
    asked.push_back({dosPath, trustedLength});
    if (faultNow(Fault::FailCreate, Fault::FailCreate, creates_)) return std::nullopt;
    created.push_back({dosPath, trustedLength});
    platform::Handle handle = nextHandle_++;
    // The lookup alone makes an empty entry, so a file that is never written still shows in
    // outputs.
    if (keepOutputs) outputs[handle];
    return handle;
}

bool MemoryHost::read(platform::Handle handle, std::uint8_t* buffer, std::size_t count) {
    // No buffer of the program holds more than a window.
    FUZZ_CHECK(count <= 0x10000);
    const bool faulted = faultNow(Fault::FailRead, Fault::ShortRead, reads_);
    if (handle != VOLUME_HANDLE || (faulted && hit_ == Fault::FailRead)) return false;
    // A seek may leave the position past the end; the test keeps the unsigned difference from
    // wrapping.
    std::size_t available = volumePosition_ >= volume.size() ? 0 : volume.size() - volumePosition_;
    std::size_t n = std::min(count, available);
    if (hit_ == Fault::ShortRead && n > 0) n /= 2;
    if (n > 0) std::memcpy(buffer, volume.data() + volumePosition_, n);
    volumePosition_ += n;
    return n == count;
}

bool MemoryHost::write(platform::Handle handle, const std::uint8_t* buffer, std::size_t count) {
    if (handle == VOLUME_HANDLE) volumeWritten = true;
    const bool faulted = faultNow(Fault::FailWrite, Fault::ShortWrite, writes_);
    if (handle < 5 || (faulted && hit_ == Fault::FailWrite)) return false;
    // What fits is still stored: with 10 bytes left, a write of 16 keeps 10 and returns false.
    std::size_t n = std::min(count, diskSpace - std::min(diskSpace, written_));
    if (hit_ == Fault::ShortWrite && n > 0) n /= 2;
    written_ += n;
    if (keepOutputs) outputs[handle].insert(outputs[handle].end(), buffer, buffer + n);
    return n == count;
}

void MemoryHost::seek(platform::Handle handle, std::int64_t offset, platform::SeekOrigin origin) {
    if (handle != VOLUME_HANDLE) return;
    std::int64_t base = origin == platform::SeekOrigin::End ? static_cast<std::int64_t>(volume.size()) : 0;
    // A seek to before the start leaves the position unchanged.
    if (base + offset >= 0) volumePosition_ = static_cast<std::uint64_t>(base + offset);
}

void MemoryHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    asked.push_back({dosPath, trustedLength});
}

int MemoryHost::terminate(std::uint8_t code) {
    ++terminateCalls;
    exitCode = code;
    return code;
}

}  // namespace sfx::fuzz
