/*
 * Applies DOS's limits in front of another host: the command tail is shortened in that host's own
 * buffer, and create and makeDirectory pass their path through cut, which leaves the result in
 * path_ until the next call overwrites it.
 */
#include "platform/dos_limits_host.h"

#include "platform/dos_path.h"

namespace sfx::platform {

std::span<std::uint8_t> DosLimitsHost::commandTail() {
    std::span<std::uint8_t> tail = host_.commandTail();
    // Byte 0 is the length byte; the text runs up to the CR.
    std::size_t end = 1;
    while (end < tail.size() && tail[end] != '\r') ++end;
    // The CR replaces the first character past the limit, so the returned span still ends in one.
    if (end > 1 + DOS_TAIL_TEXT_LIMIT && end < tail.size()) {
        end = 1 + DOS_TAIL_TEXT_LIMIT;
        tail[end] = '\r';
    }
    return tail.first(end < tail.size() ? end + 1 : tail.size());
}

bool DosLimitsHost::cut(const char* dosPath, std::size_t trustedLength, std::size_t& trusted) {
    std::string_view path(dosPath);
    std::size_t length = 0;
    if (path.size() >= DOS_PATH_LIMIT || !cutToDosNames(path, path_, length)) return false;
    if (isDosDevice(DosPathComponents(std::string_view(path_, length)).last())) return false;
    // The user's prefix, cut alike, is as long as its cut form.
    char prefix[DOS_PATH_LIMIT];
    trusted = 0;
    if (trustedLength >= path.size()) trusted = length;
    else if (!cutToDosNames(path.substr(0, trustedLength), prefix, trusted)) trusted = 0;
    return true;
}

std::optional<Handle> DosLimitsHost::create(const char* dosPath, std::size_t trustedLength) {
    std::size_t trusted = 0;
    if (!cut(dosPath, trustedLength, trusted)) return std::nullopt;
    return host_.create(path_, trusted);
}

void DosLimitsHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    std::size_t trusted = 0;
    if (cut(dosPath, trustedLength, trusted)) host_.makeDirectory(path_, trusted);
}

}  // namespace sfx::platform
