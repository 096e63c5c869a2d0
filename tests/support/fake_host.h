// An in-memory host for tests: DOS paths name files and directories in maps, the
// console is a string, and any call can be made to fail or to move fewer bytes than
// asked at a chosen point.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"

namespace sfx::testing {

using Bytes = std::vector<std::uint8_t>;

enum class Call { Open, Create, Read, Write, Seek, Close, MakeDirectory };

class FakeHost : public platform::Host {
public:
    FakeHost();

    // What the program is started with.
    void setCommandLine(const std::string& text);  // the text behind the program's name
    void setEnvironment(const std::vector<std::string>& strings, std::uint16_t countWord,
                        const std::string& programPath);
    // Any bytes as the environment block, for blocks that do not end as they should.
    void setEnvironmentBlock(const Bytes& block) { environment_ = block; }
    std::uint8_t majorVersion = 5;

    // The file system: DOS paths as the program names them.
    std::map<std::string, Bytes> files;
    std::set<std::string> directories;

    // The n-th call (from 1) of a kind fails, or moves fewer bytes than asked.
    void failAt(Call call, int nth);
    void shortAt(Call call, int nth);
    // Writes beyond this many bytes in all fail as short writes (a full disk).
    std::size_t diskSpace = SIZE_MAX;
    std::size_t pathLimitValue = 4096;
    // No buffer that the program reads into holds more than a window. A longer read
    // would run past it on the real host, which writes whatever the file holds, so
    // here it fails the test, and the read fails with nothing written.
    std::size_t longestRead = 0x10000;

    // What the program did.
    std::string console;
    std::vector<std::string> log;  // "open P", "create P", "mkdir P", "read N", "write N", "close"
    // The trustedLength of every create and make-directory call, with its path.
    std::vector<std::pair<std::string, std::size_t>> trusted;
    int exitCode = -1;
    int terminateCalls = 0;
    std::vector<std::string> made() const;  // the paths of every make-directory call, in order
    int openHandles() const { return static_cast<int>(handles_.size()); }

    // platform::Host
    std::uint8_t dosMajorVersion() override { return majorVersion; }
    std::span<std::uint8_t> commandTail() override { return tail_; }
    std::span<const std::uint8_t> environmentBlock() override { return environment_; }
    std::size_t pathLimit() const override { return pathLimitValue; }
    std::optional<platform::Handle> open(const char* dosPath) override;
    std::optional<platform::Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(platform::Handle handle, std::uint8_t* buffer, std::size_t count) override;
    bool write(platform::Handle handle, const std::uint8_t* buffer, std::size_t count) override;
    void seek(platform::Handle handle, std::int64_t offset, platform::SeekOrigin origin) override;
    void close(platform::Handle handle) override;
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t c) override { console.push_back(static_cast<char>(c)); }
    int terminate(std::uint8_t code) override;

private:
    struct OpenFile {
        std::string path;
        std::uint64_t position = 0;
        bool writable = false;
    };
    enum class Fault { None, Fail, Short };
    Fault nextFault(Call call);
    bool parentExists(const std::string& path) const;

    std::vector<std::uint8_t> tail_;
    std::vector<std::uint8_t> environment_;
    std::map<platform::Handle, OpenFile> handles_;
    platform::Handle nextHandle_ = 5;
    std::map<Call, int> counts_;
    std::map<std::pair<Call, int>, Fault> faults_;
    std::size_t written_ = 0;
};

}  // namespace sfx::testing
