// The stub's host on POSIX: DOS paths mapped onto the one file system, found
// case-insensitively; the command tail and the environment block built from the
// program's arguments and its own path; the console buffered on standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/posix_entries.h"

namespace sfx::platform {

// PATH_MAX on Linux, the terminating NUL included.
constexpr std::size_t POSIX_PATH_LIMIT = 4096;

// The major version reported when the program's path is known (as DOS 5 would), and
// the one below 3 that sends the stub to its fallback name when it is not.
constexpr std::uint8_t DOS_VERSION_WITH_PATH = 5;
constexpr std::uint8_t DOS_VERSION_WITHOUT_PATH = 2;

class PosixHost : public Host {
public:
    // The stub itself: the arguments behind argv[0], and the program's own path as
    // programPath() tells it.
    PosixHost(int argc, char** argv);
    // A volume run by another program: the arguments as the volume would get them,
    // and the volume's path given explicitly (made absolute against the current
    // directory). An empty path cannot be told: the stub uses its fallback name.
    PosixHost(const std::vector<std::string>& arguments, const std::string& volumePath);
    ~PosixHost() override;

    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    std::uint8_t dosMajorVersion() override;
    std::span<std::uint8_t> commandTail() override { return tail_; }
    std::span<const std::uint8_t> environmentBlock() override { return environment_; }
    std::size_t pathLimit() const override { return POSIX_PATH_LIMIT; }
    std::optional<Handle> open(const char* dosPath) override;
    std::optional<Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(Handle handle, std::uint8_t* buffer, std::size_t count) override;
    bool write(Handle handle, const std::uint8_t* buffer, std::size_t count) override;
    void seek(Handle handle, std::int64_t offset, SeekOrigin origin) override;
    void close(Handle handle) override;
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t c) override;
    int terminate(std::uint8_t code) override;

private:
    void setCommandTail(const std::vector<std::string>& arguments);
    void setProgramPath(const std::string& path);
    void flushConsole();

    std::vector<std::uint8_t> tail_;
    std::vector<std::uint8_t> environment_;
    bool pathKnown_ = false;
    std::vector<std::uint8_t> console_;
    // Device and inode of every file opened for reading: the running volume among
    // them, which no create may overwrite, whatever name it is reached by.
    std::set<std::pair<dev_t, ino_t>> readFiles_;
    std::set<Handle> handles_;
    PosixEntries entries_;
};

}  // namespace sfx::platform
