#include "unpack/decode_memory.h"

#include <algorithm>
#include <cstring>

#include "unpack/decode_packed.h"
#include "unpack/member_format.h"

namespace sfx::unpack {
namespace {

class MemoryIo : public PackedIo {
public:
    MemoryIo(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& output, WorkArea& work)
        : packed_(packed), output_(output), work_(work) {}

    std::uint32_t inputRemaining() const override {
        return static_cast<std::uint32_t>(packed_.size() - taken_);
    }
    std::uint32_t fillInput(std::uint8_t* window, std::uint32_t offset) override {
        std::uint32_t count = std::min(INPUT_FILL_LIMIT - offset, inputRemaining());
        std::memcpy(window + offset, packed_.data() + taken_, count);
        taken_ += count;
        return count;
    }
    void writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        output_.insert(output_.end(), window + offset, window + offset + count);
    }

private:
    std::span<const std::uint8_t> packed_;
    std::vector<std::uint8_t>& output_;
    WorkArea& work_;
    std::size_t taken_ = 0;
};

std::uint32_t be32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

bool decodePackedMember(std::span<const std::uint8_t> member, std::vector<std::uint8_t>& output,
                        WorkArea& work) {
    output.clear();
    if (member.size() < PACKED_HEADER_SIZE || std::memcmp(member.data(), MEMBER_MAGIC, 3) != 0 ||
        member[HEADER_METHOD] != METHOD_PACKED)
        return false;
    std::uint32_t packedSize = be32(member.data() + HEADER_PACKED_SIZE);
    if (packedSize > member.size() - PACKED_HEADER_SIZE) return false;
    // No chunk yields more than a window, whatever the header claims.
    std::uint8_t chunkCount = member[HEADER_CHUNK_COUNT];
    std::size_t most = std::size_t(chunkCount == 0 ? 256 : chunkCount) * WINDOW_SIZE;
    output.reserve(std::min<std::size_t>(be32(member.data() + HEADER_UNPACKED_SIZE), most));

    MemoryIo io(member.subspan(PACKED_HEADER_SIZE, packedSize), output, work);
    PackedResult result = decodePacked(work, io, chunkCount);
    io.writeOutput(work.outputWindow, result.outputStart, result.outputPosition);
    return !result.damaged;
}

}  // namespace sfx::unpack
