// Output paths: the destination prefix and group name in pathBuffer, the group's
// directory chain, and each file's name behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/host.h"

namespace sfx::driver {

class OutputPath {
public:
    explicit OutputPath(std::span<std::uint8_t> pathBuffer) : buffer_(pathBuffer) {}

    // Destination and group name into pathBuffer, then the directory chain: every
    // level before each backslash, from the left. Makes nothing when the prefix does
    // not fit or the group name is refused.
    void buildGroupPath(platform::Host& host, std::span<const std::uint8_t> destination,
                        const std::uint8_t* groupName);

    // The file name behind the prefix. False when the file must be reported as a
    // failed create without trying: its path does not fit, or its group or its own
    // name is refused. pathBuffer then holds the path as far as it was built.
    bool appendFileName(const std::uint8_t* fileName);

    const std::uint8_t* text() const { return buffer_.data(); }
    std::size_t prefixLength() const { return prefixLength_; }
    // The user's destination prefix, with its added backslash: trusted by the host.
    std::size_t trustedLength() const { return trustedLength_; }

private:
    std::span<std::uint8_t> buffer_;
    std::size_t prefixLength_ = 0;
    std::size_t trustedLength_ = 0;
    bool prefixUsable_ = false;
};

}  // namespace sfx::driver
