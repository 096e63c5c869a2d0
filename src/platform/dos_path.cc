/*
 * Splits a DOS path into names that are views into the caller's text, which must outlive them;
 * next advances at_, while lastStart and last scan from the end and leave that position alone.
 */
#include "platform/dos_path.h"

namespace sfx::platform {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPathComponents::DosPathComponents(std::string_view path) : path_(path) {
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') at_ = 2;
    absolute_ = at_ < path.size() && isSeparator(path[at_]);
}

bool DosPathComponents::next(DosPathComponent& component) {
    while (at_ < path_.size() && isSeparator(path_[at_])) ++at_;
    std::size_t start = at_;
    while (at_ < path_.size() && !isSeparator(path_[at_])) ++at_;
    if (at_ == start) return false;
    // The end offset counts from the start of the whole path, drive included: C:\AB\C gives AB
    // with 5, then C with 7.
    component = {std::string_view(path_.data() + start, at_ - start), at_};
    return true;
}

std::size_t DosPathComponents::lastStart() const {
    std::size_t end = path_.size();
    while (end > 0 && isSeparator(path_[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !isSeparator(path_[start - 1])) --start;
    // "X:NAME": the drive is no part of the name.
    if (start == 0 && end >= 2 && isLetter(path_[0]) && path_[1] == ':') start = 2;
    return start < end ? start : path_.size();
}

std::string_view DosPathComponents::last() const {
    std::size_t start = lastStart();
    std::size_t end = start;
    while (end < path_.size() && !isSeparator(path_[end])) ++end;
    return std::string_view(path_.data() + start, end - start);
}

}  // namespace sfx::platform
