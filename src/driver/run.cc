/*
 * Claims one aligned block, carves the run's buffers out of it at offsets worked out beforehand,
 * and frees it whole in the destructor.
 */
#include "driver/run.h"

#include <new>

#include "volume/volume_layout.h"

namespace sfx::driver {
namespace {

constexpr std::size_t BLOCK_ALIGN = alignof(unpack::WorkArea);

// Rounds up to a multiple of BLOCK_ALIGN: were that 8, 13 would give 20 / 8 * 8 = 16.
constexpr std::size_t alignUp(std::size_t n) { return (n + BLOCK_ALIGN - 1) / BLOCK_ALIGN * BLOCK_ALIGN; }

}  // namespace

RunMemory::RunMemory(std::size_t pathLimit) {
    const std::size_t directoryAt = alignUp(2 * pathLimit);
    const std::size_t workAt = alignUp(directoryAt + volume::DIRECTORY_BUFFER_SIZE);
    const std::size_t guardAt = workAt + sizeof(unpack::WorkArea);
    const std::size_t indexAt = alignUp(guardAt + volume::WALK_GUARD_SIZE);
    const std::size_t total = indexAt + sizeof(volume::NameIndex);

    block_ = static_cast<std::uint8_t*>(
        ::operator new(total, std::align_val_t{BLOCK_ALIGN}, std::nothrow));
    // The spans stay empty and the pointers null.
    if (block_ == nullptr) return;
    pathBuffer = {block_, pathLimit};
    specBuffer = {block_ + pathLimit, pathLimit};
    directoryBuffer = {block_ + directoryAt, volume::DIRECTORY_BUFFER_SIZE};
    workArea = new (block_ + workAt) unpack::WorkArea;
    walkGuardBits = {block_ + guardAt, volume::WALK_GUARD_SIZE};
    nameIndex = new (block_ + indexAt) volume::NameIndex;
}

RunMemory::~RunMemory() {
    if (block_ == nullptr) return;
    // Built by placement new inside the block, so its destructor is called by hand before the
    // memory goes.
    workArea->~WorkArea();
    ::operator delete(block_, std::align_val_t{BLOCK_ALIGN});
}

}  // namespace sfx::driver
