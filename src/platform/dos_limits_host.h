// A volume run as DOS would run it, over another host: the paths and specs of DOS's
// size, the command tail cut where DOS cuts it, names cut to 8.3 where they are made
// or created, and no file or directory at a device's name. sfx run takes it for a
// volume whose stub is made for DOS, so that it gives what that stub gives there.
#pragma once

#include "platform/dos_limits.h"
#include "platform/host.h"

namespace sfx::platform {

class DosLimitsHost : public Host {
public:
    explicit DosLimitsHost(Host& host) : host_(host) {}

    std::uint8_t dosMajorVersion() override { return host_.dosMajorVersion(); }
    std::span<std::uint8_t> commandTail() override;
    std::span<const std::uint8_t> environmentBlock() override { return host_.environmentBlock(); }
    std::size_t pathLimit() const override { return DOS_PATH_LIMIT; }
    // The volume's own path is the host's, which DOS's rules do not touch.
    std::optional<Handle> open(const char* dosPath) override { return host_.open(dosPath); }
    std::optional<Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(Handle handle, std::uint8_t* buffer, std::size_t count) override {
        return host_.read(handle, buffer, count);
    }
    bool write(Handle handle, const std::uint8_t* buffer, std::size_t count) override {
        return host_.write(handle, buffer, count);
    }
    void seek(Handle handle, std::int64_t offset, SeekOrigin origin) override { host_.seek(handle, offset, origin); }
    void close(Handle handle) override { host_.close(handle); }
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t c) override { host_.writeChar(c); }
    int terminate(std::uint8_t code) override { return host_.terminate(code); }

private:
    // The path as DOS would name it in path_, and the trusted prefix's length in it;
    // false when DOS would make or create nothing there.
    bool cut(const char* dosPath, std::size_t trustedLength, std::size_t& trusted);

    Host& host_;
    char path_[DOS_PATH_LIMIT];
};

}  // namespace sfx::platform
