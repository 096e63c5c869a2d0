// A one-line progress bar on standard error, drawn only when that is a terminal and
// cleared when the work is done, so that nothing of it stays in a log or a pipe.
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
    // Clears the line, before anything else is printed.
    void finish();

private:
    void draw(std::uint64_t done, std::string_view label);

    std::uint64_t total_;
    int width_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// "12.3 MB", "950 kB", "17 bytes": a size for people, in decimal units.
std::string humanSize(std::uint64_t bytes);

}  // namespace sfx::tool
