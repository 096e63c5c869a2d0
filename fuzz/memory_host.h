// A lean in-memory host for the fuzz targets: the volume is one read-only file, every
// create and make-directory is recorded with its trusted length, written bytes are
// counted against a small disk, and one call can be made to fail or to come up short.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/host.h"

namespace sfx::fuzz {

// The command tail as DOS holds it: the length byte, the text, a carriage return.
std::vector<std::uint8_t> commandTailOf(std::span<const std::uint8_t> commandLine);

enum class Fault : std::uint8_t { None, FailRead, ShortRead, FailWrite, ShortWrite, FailCreate };

class MemoryHost : public platform::Host {
public:
    // Where the environment block says the program lives.
    static constexpr const char* VOLUME_PATH = "C:\\VOLUME.EXE";

    MemoryHost(std::span<const std::uint8_t> volume, std::span<const std::uint8_t> commandLine);

    // The n-th call (from 1) of the fault's kind fails or moves fewer bytes than asked.
    void setFault(Fault fault, unsigned nth) { fault_ = fault, faultAt_ = nth; }
    // Writes beyond this many bytes in all fail, as on a full disk.
    std::size_t diskSpace = 1 << 22;

    struct Named {
        std::string path;
        std::size_t trustedLength;
    };
    std::vector<Named> created;  // every create that gave a handle
    std::vector<Named> asked;    // every create and make-directory asked for
    std::vector<std::uint8_t> volume;
    std::map<platform::Handle, std::vector<std::uint8_t>> outputs;  // by handle, if kept
    bool keepOutputs = false;
    int exitCode = -1;
    int terminateCalls = 0;
    bool volumeWritten = false;

    std::uint8_t dosMajorVersion() override { return 5; }
    std::span<std::uint8_t> commandTail() override { return tail_; }
    std::span<const std::uint8_t> environmentBlock() override { return environment_; }
    std::size_t pathLimit() const override { return 4096; }
    std::optional<platform::Handle> open(const char* dosPath) override;
    std::optional<platform::Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(platform::Handle handle, std::uint8_t* buffer, std::size_t count) override;
    bool write(platform::Handle handle, const std::uint8_t* buffer, std::size_t count) override;
    void seek(platform::Handle handle, std::int64_t offset, platform::SeekOrigin origin) override;
    void close(platform::Handle) override {}
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t) override {}
    int terminate(std::uint8_t code) override;

    static constexpr platform::Handle VOLUME_HANDLE = 3;

private:
    bool faultNow(Fault a, Fault b, unsigned& count);

    std::vector<std::uint8_t> tail_;
    std::vector<std::uint8_t> environment_;
    std::uint64_t volumePosition_ = 0;
    platform::Handle nextHandle_ = 5;
    std::size_t written_ = 0;
    Fault fault_ = Fault::None;
    unsigned faultAt_ = 0;
    unsigned reads_ = 0, writes_ = 0, creates_ = 0;
    Fault hit_ = Fault::None;
};

}  // namespace sfx::fuzz
