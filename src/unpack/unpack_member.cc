#include "unpack/unpack_member.h"

#include <cstring>

#include "unpack/crc16.h"
#include "unpack/decode_packed.h"
#include "unpack/member_header.h"

namespace sfx::unpack {
namespace {

// The abort path: a failed read or write ends the member at once, from any depth.
// Private to the unpacker; unpackMember turns it into its status.
struct UnpackAbort {
    std::int32_t code;
};

struct UnpackContext {
    platform::Host& host;
    platform::Handle volumeHandle;
    platform::Handle outputHandle;
    WorkArea& work;
    std::uint32_t unpackedSize = 0;
    std::uint32_t inputRemaining = 0;
    std::uint16_t runningPackedCrc = 0;
    std::uint16_t runningUnpackedCrc = 0;
};

// The next block of the member into the input window at `offset`; the count asked for.
std::uint32_t fillInput(UnpackContext& ctx, std::uint8_t* window, std::uint32_t offset) {
    std::uint32_t count = INPUT_FILL_LIMIT - offset;
    if (ctx.inputRemaining < count) count = ctx.inputRemaining;
    if (count == 0) return 0;
    std::uint8_t* at = window + offset;
    if (!ctx.host.read(ctx.volumeHandle, at, count)) throw UnpackAbort{READ_ERROR};
    ctx.inputRemaining -= count;
    ctx.runningPackedCrc = updateCrc16(ctx.runningPackedCrc, at, count);
    return count;
}

void writeOutput(UnpackContext& ctx, const std::uint8_t* window, std::uint32_t offset,
                 std::uint32_t count) {
    if (count == 0) return;
    if (!ctx.host.write(ctx.outputHandle, window + offset, count)) throw UnpackAbort{WRITE_ERROR};
    ctx.runningUnpackedCrc = updateCrc16(ctx.runningUnpackedCrc, window + offset, count);
}

// The decoder's view of the member: fills and writes with their running CRCs.
class MemberIo : public PackedIo {
public:
    explicit MemberIo(UnpackContext& ctx) : ctx_(ctx) {}
    std::uint32_t inputRemaining() const override { return ctx_.inputRemaining; }
    std::uint32_t fillInput(std::uint8_t* window, std::uint32_t offset) override {
        return sfx::unpack::fillInput(ctx_, window, offset);
    }
    void writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        sfx::unpack::writeOutput(ctx_, window, offset, count);
    }

private:
    UnpackContext& ctx_;
};

// Stored members and keepPacked copies: the window as a plain copy buffer.
void copyThrough(UnpackContext& ctx) {
    while (std::uint32_t count = fillInput(ctx, ctx.work.inputWindow, 0)) writeOutput(ctx, ctx.work.inputWindow, 0, count);
}

UnpackStatus unpack(UnpackContext& ctx, bool keepPacked) {
    std::span<const std::uint8_t> headerBytes(ctx.work.inputWindow, PACKED_HEADER_SIZE);
    MemberHeader header;
    ctx.inputRemaining = STORED_HEADER_SIZE;
    fillInput(ctx, ctx.work.inputWindow, 0);
    if (!readMemberHeader(headerBytes.first(STORED_HEADER_SIZE), header)) return UnpackStatus::failure(BAD_HEADER);
    ctx.unpackedSize = header.unpackedSize;

    if (header.method == METHOD_STORED) {
        ctx.inputRemaining = ctx.unpackedSize;
        copyThrough(ctx);
        return UnpackStatus::success(ctx.unpackedSize);
    }

    ctx.inputRemaining = PACKED_HEADER_SIZE - STORED_HEADER_SIZE;
    fillInput(ctx, ctx.work.inputWindow, STORED_HEADER_SIZE);
    readMemberHeader(headerBytes, header);
    std::uint32_t packedSize = header.packedSize;
    ctx.inputRemaining = packedSize;
    if (keepPacked) {
        writeOutput(ctx, ctx.work.inputWindow, 0, PACKED_HEADER_SIZE);
        copyThrough(ctx);
        return UnpackStatus::success(ctx.unpackedSize);
    }
    ctx.runningPackedCrc = 0;
    ctx.runningUnpackedCrc = 0;
    std::uint16_t unpackedCrc = header.unpackedCrc;
    std::uint16_t packedCrc = header.packedCrc;
    std::uint8_t chunkCount = header.chunkCount;

    MemberIo io(ctx);
    PackedResult result = decodePacked(ctx.work, io, chunkCount);
    writeOutput(ctx, ctx.work.outputWindow, result.outputStart, result.outputPosition);
    if (ctx.runningPackedCrc != packedCrc) return UnpackStatus::failure(PACKED_CRC_MISMATCH);
    // A stream that the decoder found damaged never succeeds: with its packed bytes
    // as their CRC says, the unpacked bytes are what is wrong.
    if (result.damaged || ctx.runningUnpackedCrc != unpackedCrc)
        return UnpackStatus::failure(DATA_CRC_MISMATCH);
    return UnpackStatus::success(ctx.unpackedSize);
}

}  // namespace

UnpackStatus unpackMember(platform::Host& host, platform::Handle volumeHandle,
                          platform::Handle outputHandle, WorkArea& workArea, bool keepPacked) {
    UnpackContext ctx{host, volumeHandle, outputHandle, workArea};
    try {
        return unpack(ctx, keepPacked);
    } catch (const UnpackAbort& abort) {
        return UnpackStatus::failure(abort.code);
    }
}

}  // namespace sfx::unpack
