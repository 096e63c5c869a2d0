#include "progress_bar.h"

#include <algorithm>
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
    : total_(total), width_(wanted ? platform::standardErrorTerminalWidth() : 0),
      start_(std::chrono::steady_clock::now()) {}

void ProgressBar::setTotal(std::uint64_t total) { total_ = total; }

void ProgressBar::update(std::uint64_t done, std::string_view label) {
    if (width_ < 20) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    draw(done, label);
}

std::string progressLine(std::uint64_t done, std::uint64_t total, double seconds, std::string_view label,
                         int width) {
    const int percent = total == 0 ? 100 : int(std::min(done, total) * 100 / total);
    char text[96];
    std::snprintf(text, sizeof text, "%3d%% %s of %s", percent, humanSize(done).c_str(), humanSize(total).c_str());
    std::string figures = text;
    // The rate and the time left, once there is a rate to tell.
    if (seconds >= 0.5 && done > 0) {
        const double rate = double(done) / seconds;
        const long left = long(double(total > done ? total - done : 0) / rate + 0.5);
        std::snprintf(text, sizeof text, ", %s/s, %ld:%02ld left", humanSize(std::uint64_t(rate)).c_str(), left / 60,
                      left % 60);
        figures += text;
    }
    // The line never reaches the last column, so that no terminal wraps it: the bar
    // shrinks first, then the figures give up the rate, then the label its start.
    const std::size_t room = std::size_t(width - 1);
    if (figures.size() + 12 > room) figures = figures.substr(0, figures.find(','));
    if (figures.size() > room) figures = figures.substr(0, 4);
    const std::size_t barRoom = room > figures.size() + 3 ? room - figures.size() - 3 : 0;
    const std::size_t bar = std::min<std::size_t>(24, barRoom >= 10 ? barRoom : 0);
    std::string line;
    if (bar != 0) {
        const std::size_t filled = std::size_t(percent) * bar / 100;
        line = "[" + std::string(filled, '#') + std::string(bar - filled, '.') + "] ";
    }
    line += figures;
    if (line.size() + 2 < room) {
        line += "  ";
        // The label's end says most: the file's own name.
        const std::size_t rest = room - line.size();
        if (label.size() <= rest)
            line += label;
        else if (rest > 3)
            line.append("...").append(label.substr(label.size() - (rest - 3)));
    }
    return line.substr(0, room);
}

void ProgressBar::draw(std::uint64_t done, std::string_view label) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Back to the line's start, the line, the rest of the old one cleared.
    std::fprintf(stderr, "\r%s\033[K", progressLine(done, total_, seconds, label, width_).c_str());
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
