// The one progress bar of sfx build and sfx extract: a line on standard error, drawn
// only when that is a terminal, that fits its width, with the bytes done, the rate and
// the time left, redrawn at most ten times a second and cleared when the work is
// done, so that nothing of it stays in a log or a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sfx::tool {

class ProgressBar {
public:
    // Draws nothing unless `wanted` and standard error is a terminal.
    ProgressBar(std::uint64_t total, bool wanted);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of the total, and what is being worked on; redrawn at most ten times a second.
    void update(std::uint64_t done, std::string_view label);
    // The total, once it is known (extract counts it after opening the volumes).
    void setTotal(std::uint64_t total);
    // Clears the line, before anything else is printed.
    void finish();

private:
    void draw(std::uint64_t done, std::string_view label);

    std::uint64_t total_;
    int width_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

// The bar's line for `done` of `total` after `seconds`, at most `width` - 1 columns.
std::string progressLine(std::uint64_t done, std::uint64_t total, double seconds, std::string_view label,
                         int width);

// "12.3 MB", "950 kB", "17 bytes": a size for people, in decimal units.
std::string humanSize(std::uint64_t bytes);

}  // namespace sfx::tool
