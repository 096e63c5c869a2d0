/*
 * Answers the program's system calls from maps in memory, so a test can set up a disk, break it at
 * a chosen call and look at what was left behind. File and directory calls write to the log first
 * and then draw a number from nextFault, so refused calls are logged and counted too. A handle
 * leads to a path, a position and the right to write, and the bytes are found through the path, so
 * handles on one path see the same content. Faults must be set before the call they are meant for.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace sfx::testing {

FakeHost::FakeHost() {
    setCommandLine("");
    setEnvironment({"PATH=C:\\DOS"}, 1, "C:\\VOLUME.EXE");
}

// Builds a length byte, the text and a closing 0x0D that the length leaves out: "/x" becomes 2,
// '/', 'x', 0x0D. For a text over 255 characters the byte stays at 255 while the whole text is
// stored.
void FakeHost::setCommandLine(const std::string& text) {
    tail_.assign(1, static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)));
    tail_.insert(tail_.end(), text.begin(), text.end());
    tail_.push_back(0x0D);
}

// Each string ends in a zero, one more zero ends the list, then come the count word, low byte
// first, and the program's path. {"A=1"}, 1, "P" gives A=1 00 00 01 00 P 00. The count word is
// stored as given and not checked.
void FakeHost::setEnvironment(const std::vector<std::string>& strings, std::uint16_t countWord,
                              const std::string& programPath) {
    environment_.clear();
    for (const std::string& s : strings) {
        environment_.insert(environment_.end(), s.begin(), s.end());
        environment_.push_back(0);
    }
    environment_.push_back(0);
    environment_.push_back(static_cast<std::uint8_t>(countWord & 0xFF));
    environment_.push_back(static_cast<std::uint8_t>(countWord >> 8));
    environment_.insert(environment_.end(), programPath.begin(), programPath.end());
    environment_.push_back(0);
}

// One point holds one fault, so a later failAt or shortAt for the same call and number replaces
// the earlier one.
void FakeHost::failAt(Call call, int nth) { faults_[{call, nth}] = Fault::Fail; }
void FakeHost::shortAt(Call call, int nth) { faults_[{call, nth}] = Fault::Short; }

// Short differs from Fail only in read and write. Open, create, seek and makeDirectory fail on
// either, and close ignores both.
FakeHost::Fault FakeHost::nextFault(Call call) {
    int n = ++counts_[call];
    auto it = faults_.find({call, n});
    return it == faults_.end() ? Fault::None : it->second;
}

std::vector<std::string> FakeHost::made() const {
    std::vector<std::string> paths;
    for (const std::string& entry : log)
        if (entry.rfind("mkdir ", 0) == 0) paths.push_back(entry.substr(6));
    return paths;
}

// Like DOS: a path without a directory names the current directory, a drive alone or
// the root always exist, anything else needs its parent made first.
bool FakeHost::parentExists(const std::string& path) const {
    // "C:\\SUB\\A.TXT" needs "C:\\SUB" in directories, spelled exactly so, case included.
    std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return true;
    std::string parent = path.substr(0, slash);
    if (parent.empty() || (parent.size() == 2 && parent[1] == ':')) return true;
    return directories.count(parent) != 0;
}

std::optional<platform::Handle> FakeHost::open(const char* dosPath) {
    log.push_back(std::string("open ") + dosPath);
    // nextFault stands first so that opening a missing file still uses up a number.
    if (nextFault(Call::Open) != Fault::None || files.count(dosPath) == 0) return std::nullopt;
    platform::Handle h = nextHandle_++;
    handles_[h] = OpenFile{dosPath, 0, false};
    return h;
}

std::optional<platform::Handle> FakeHost::create(const char* dosPath, std::size_t trustedLength) {
    log.push_back(std::string("create ") + dosPath);
    trusted.emplace_back(dosPath, trustedLength);
    std::string path = dosPath;
    if (nextFault(Call::Create) != Fault::None || !parentExists(path) || directories.count(path))
        return std::nullopt;
    // Never over a file that is open for reading: that is how the fake keeps the
    // running volume whole.
    for (const auto& [h, f] : handles_)
        if (f.path == path && !f.writable) return std::nullopt;
    // Emptied only after every refusal, so a failed create leaves an existing file as it was.
    files[path].clear();
    platform::Handle h = nextHandle_++;
    handles_[h] = OpenFile{path, 0, true};
    return h;
}

bool FakeHost::read(platform::Handle handle, std::uint8_t* buffer, std::size_t count) {
    log.push_back("read " + std::to_string(count));
    Fault fault = nextFault(Call::Read);
    if (count > longestRead) {
        ADD_FAILURE() << "a read of " << count << " bytes, longer than any buffer of the program";
        return false;
    }
    auto it = handles_.find(handle);
    if (fault == Fault::Fail || it == handles_.end()) return false;
    const Bytes& data = files[it->second.path];
    std::uint64_t at = it->second.position;
    // A seek may have gone past the end, where the subtraction would wrap to a huge count.
    std::size_t available = at >= data.size() ? 0 : static_cast<std::size_t>(data.size() - at);
    std::size_t n = std::min(count, available);
    if (fault == Fault::Short && n > 0) n = n / 2;
    if (n) std::memcpy(buffer, data.data() + at, n);
    // The position moves by what was copied, even when the read is reported as failed.
    it->second.position += n;
    return n == count;
}

bool FakeHost::write(platform::Handle handle, const std::uint8_t* buffer, std::size_t count) {
    log.push_back("write " + std::to_string(count));
    Fault fault = nextFault(Call::Write);
    auto it = handles_.find(handle);
    if (fault == Fault::Fail || it == handles_.end() || !it->second.writable) return false;
    // written_ never falls, so emptying a file frees no space. With diskSpace 10 and 8 bytes
    // written, a write of 5 stores 2 and fails. The inner min keeps the rest at 0 if a test lowers
    // diskSpace below what is already written.
    std::size_t n = std::min(count, diskSpace - std::min(diskSpace, written_));
    if (fault == Fault::Short && n > 0) n = n / 2;
    Bytes& data = files[it->second.path];
    data.insert(data.end(), buffer, buffer + n);
    written_ += n;
    it->second.position += n;
    return n == count;
}

void FakeHost::seek(platform::Handle handle, std::int64_t offset, platform::SeekOrigin origin) {
    log.push_back("seek " + std::to_string(offset));
    auto it = handles_.find(handle);
    if (nextFault(Call::Seek) != Fault::None || it == handles_.end()) return;
    std::int64_t base = origin == platform::SeekOrigin::End
                            ? static_cast<std::int64_t>(files[it->second.path].size())
                            : 0;
    std::int64_t target = base + offset;
    // -4 from the end of a 100-byte file gives 96. A target before the start leaves the position
    // alone.
    if (target >= 0) it->second.position = static_cast<std::uint64_t>(target);
}

void FakeHost::close(platform::Handle handle) {
    log.push_back("close");
    nextFault(Call::Close);
    handles_.erase(handle);
}

void FakeHost::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    log.push_back(std::string("mkdir ") + dosPath);
    trusted.emplace_back(dosPath, trustedLength);
    std::string path = dosPath;
    // The refusal is silent, so the program notices only when a later create finds no parent.
    if (nextFault(Call::MakeDirectory) != Fault::None || path.empty() || files.count(path) ||
        !parentExists(path) || (path.size() == 2 && path[1] == ':'))
        return;
    directories.insert(path);
}

int FakeHost::terminate(std::uint8_t code) {
    ++terminateCalls;
    exitCode = code;
    return code;
}

}  // namespace sfx::testing
