#include "progress_bar.h"

#include <cstdio>

#include "platform/terminal.h"

namespace sfx::tool {

std::string humanSize(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        const char* units[] = {"kB", "MB", "GB", "TB"};
        double value = double(bytes) / 1000;
        int unit = 0;
        while (value >= 999.95 && unit < 3) value /= 1000, ++unit;
        std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    }
    return text;
}

ProgressBar::ProgressBar(std::uint64_t total, bool wanted)
    : total_(total), width_(wanted ? platform::standardErrorTerminalWidth() : 0) {}

void ProgressBar::update(std::uint64_t done, std::string_view label) {
    if (width_ < 40) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    draw(done, label);
}

void ProgressBar::draw(std::uint64_t done, std::string_view label) {
    constexpr int BAR = 24;
    int percent = total_ == 0 ? 100 : int(done * 100 / total_);
    int filled = percent * BAR / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(BAR - filled, '.') + "] ";
    char figures[64];
    std::snprintf(figures, sizeof figures, "%3d%% %s of %s  ", percent, humanSize(done).c_str(),
                  humanSize(total_).c_str());
    line += figures;
    // The label's end says most: the file's own name.
    std::size_t room = std::size_t(width_ - 1) > line.size() ? std::size_t(width_ - 1) - line.size() : 0;
    if (label.size() <= room)
        line += label;
    else if (room > 3)
        line.append("...").append(label.substr(label.size() - (room - 3)));
    // Back to the line's start, the line, the rest of the old one cleared.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace sfx::tool
