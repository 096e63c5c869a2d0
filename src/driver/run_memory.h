// The run's memory, claimed once at start in one block and laid out in the stub's
// order: pathBuffer, specBuffer, directoryBuffer, the unpacker's work area (windows
// and tables), then the walk guard's bitmap. Nothing else is allocated in a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpack/work_area.h"

namespace sfx::driver {

class RunMemory {
public:
    // Both path and spec buffers get `pathLimit` bytes, the NUL included.
    explicit RunMemory(std::size_t pathLimit);
    ~RunMemory();
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    // False when the block could not be claimed.
    bool claimed() const { return block_ != nullptr; }

    std::span<std::uint8_t> pathBuffer;
    std::span<std::uint8_t> specBuffer;
    std::span<std::uint8_t> directoryBuffer;
    unpack::WorkArea* workArea = nullptr;
    std::span<std::uint8_t> walkGuardBits;

private:
    std::uint8_t* block_ = nullptr;
};

}  // namespace sfx::driver
