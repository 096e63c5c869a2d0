// A volume's bytes as the sfx tool reads them: by offset, a piece at a time, so that a
// large volume is never loaded whole to list its directory. Reads at offsets share no
// position, so several threads may read one source at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sfx::platform {

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual std::uint64_t size() const = 0;
    // All of `into` from `offset`; false when the bytes are not all there or the host
    // fails the read.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// Bytes held in memory: volumes made by tests and tools.
std::unique_ptr<VolumeSource> memorySource(std::vector<std::uint8_t> bytes);

// A regular file, opened for reading. Null for anything else, with the host's reason.
std::unique_ptr<VolumeSource> openFileSource(const std::filesystem::path& path, std::string& reason);

}  // namespace sfx::platform
