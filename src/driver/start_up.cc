#include "driver/start_up.h"

#include <cstring>

#include "volume/volume_layout.h"

namespace sfx::driver {

const char* locateSelf(platform::Host& host, const char* fallbackSelfName) {
    if (host.dosMajorVersion() < 3) return fallbackSelfName;
    std::span<const std::uint8_t> block = host.environmentBlock();

    // The strings end at an empty one: a NUL where a string would begin.
    std::size_t at = 0;
    while (at < block.size() && block[at] != 0) {
        while (at < block.size() && block[at] != 0) ++at;
        ++at;  // behind the string's NUL
    }
    if (at >= block.size()) return fallbackSelfName;

    std::size_t word = at + 1;
    if (word + 2 > block.size()) return fallbackSelfName;
    if ((block[word] | block[word + 1] << 8) != 1) return fallbackSelfName;

    std::size_t path = word + 2;
    // The path must end inside the block too.
    if (path >= block.size() || std::memchr(block.data() + path, 0, block.size() - path) == nullptr)
        return fallbackSelfName;
    return reinterpret_cast<const char*>(block.data() + path);
}

void seekVolume(Run& run, std::int64_t offset, platform::SeekOrigin origin) {
    run.host.seek(run.volumeHandle, offset, origin);
}

bool readVolume(Run& run, std::size_t bufferOffset, std::size_t count) {
    // Short counts are failures at the host, so a cut volume never leaves stale bytes
    // in the buffer behind a "successful" read.
    return run.host.read(run.volumeHandle, run.memory.directoryBuffer.data() + bufferOffset, count);
}

bool loadDirectory(Run& run) {
    std::span<const std::uint8_t> buffer = run.memory.directoryBuffer;
    seekVolume(run, -static_cast<std::int64_t>(volume::TRAILER_SIZE), platform::SeekOrigin::End);
    if (!readVolume(run, 0, volume::TRAILER_SIZE)) return false;
    std::uint32_t directoryOffset = volume::trailerDirectoryOffset(buffer);

    seekVolume(run, directoryOffset, platform::SeekOrigin::Start);
    if (!readVolume(run, 0, volume::DIRECTORY_HEADER_SIZE)) return false;
    if (!volume::hasDirectoryMagic(buffer)) return false;
    // directoryCrc is passed over: a wrong one changes nothing.
    std::uint16_t directorySize = volume::headerDirectorySize(buffer);
    // Below 8 the body read would ask for a negative count.
    if (directorySize < volume::DIRECTORY_HEADER_SIZE) return false;

    // The body follows the header, where the header read left the volume's position.
    if (!readVolume(run, volume::DIRECTORY_HEADER_SIZE, directorySize - volume::DIRECTORY_HEADER_SIZE))
        return false;
    run.directorySize = directorySize;
    // One look at the loaded directory serves the walks of every pass.
    run.memory.nameIndex->build(buffer, directorySize);
    return true;
}

}  // namespace sfx::driver
