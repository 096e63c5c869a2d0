#include "unpack/unpack_member.h"

#include <cstring>

#include "unpack/crc16.h"
#include "unpack/decode_packed.h"
#include "unpack/member_header.h"

namespace sfx::unpack {
namespace {

struct UnpackContext {
    MemberSource& source;
    MemberSink& sink;
    WorkArea& work;
    std::uint32_t unpackedSize = 0;
    std::uint32_t inputRemaining = 0;
    std::uint16_t runningPackedCrc = 0;
    std::uint16_t runningUnpackedCrc = 0;
    // READ_ERROR or WRITE_ERROR once a read or write has failed: the member ends there.
    std::int32_t failure = 0;
};

// The next block of the member into the input window at `offset`: `count` is the
// count asked for. False, with ctx.failure set, when the read failed.
bool fillInput(UnpackContext& ctx, std::uint8_t* window, std::uint32_t offset, std::uint32_t& count) {
    count = INPUT_FILL_LIMIT - offset;
    if (ctx.inputRemaining < count) count = ctx.inputRemaining;
    if (count == 0) return true;
    std::uint8_t* at = window + offset;
    if (const std::uint8_t* from = ctx.source.readInPlace(count)) {
        ctx.runningPackedCrc = copyWithCrc16(ctx.runningPackedCrc, from, at, count);
    } else {
        if (!ctx.source.read(std::span<std::uint8_t>(at, count))) {
            ctx.failure = READ_ERROR;
            return false;
        }
        ctx.runningPackedCrc = updateCrc16(ctx.runningPackedCrc, at, count);
    }
    ctx.work.noteInputSet(at + count);
    ctx.inputRemaining -= count;
    return true;
}

bool fillInput(UnpackContext& ctx, std::uint32_t offset) {
    std::uint32_t count;
    return fillInput(ctx, ctx.work.inputWindow, offset, count);
}

// False, with ctx.failure set, when the write failed.
bool writeOutput(UnpackContext& ctx, const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) {
    if (count == 0) return true;
    if (std::uint8_t* to = ctx.sink.writeInPlace(count)) {
        ctx.runningUnpackedCrc = copyWithCrc16(ctx.runningUnpackedCrc, window + offset, to, count);
        return true;
    }
    if (!ctx.sink.write(std::span<const std::uint8_t>(window + offset, count))) {
        ctx.failure = WRITE_ERROR;
        return false;
    }
    ctx.runningUnpackedCrc = updateCrc16(ctx.runningUnpackedCrc, window + offset, count);
    return true;
}

// The decoder's view of the member: fills and writes with their running CRCs.
class MemberIo : public PackedIo {
public:
    explicit MemberIo(UnpackContext& ctx) : ctx_(ctx) {}
    std::uint32_t inputRemaining() const override { return ctx_.inputRemaining; }
    bool fillInput(std::uint8_t* window, std::uint32_t offset, std::uint32_t& count) override {
        return sfx::unpack::fillInput(ctx_, window, offset, count);
    }
    bool writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        return sfx::unpack::writeOutput(ctx_, window, offset, count);
    }

private:
    UnpackContext& ctx_;
};

// Stored members and keepPacked copies: the window as a plain copy buffer.
bool copyThrough(UnpackContext& ctx) {
    std::uint32_t count;
    do {
        if (!fillInput(ctx, ctx.work.inputWindow, 0, count) ||
            !writeOutput(ctx, ctx.work.inputWindow, 0, count))
            return false;
    } while (count != 0);
    return true;
}

// The status of a member copied through: its size, or the failed read or write.
UnpackStatus copied(const UnpackContext& ctx, bool ok) {
    return ok ? UnpackStatus::success(ctx.unpackedSize) : UnpackStatus::failure(ctx.failure);
}

UnpackStatus unpack(UnpackContext& ctx, bool keepPacked) {
    std::span<const std::uint8_t> headerBytes(ctx.work.inputWindow, PACKED_HEADER_SIZE);
    MemberHeader header;
    ctx.inputRemaining = STORED_HEADER_SIZE;
    if (!fillInput(ctx, 0)) return UnpackStatus::failure(ctx.failure);
    if (!readMemberHeader(headerBytes.first(STORED_HEADER_SIZE), header)) return UnpackStatus::failure(BAD_HEADER);
    ctx.unpackedSize = header.unpackedSize;

    if (header.method == METHOD_STORED) {
        ctx.inputRemaining = ctx.unpackedSize;
        return copied(ctx, copyThrough(ctx));
    }

    ctx.inputRemaining = PACKED_HEADER_SIZE - STORED_HEADER_SIZE;
    if (!fillInput(ctx, STORED_HEADER_SIZE)) return UnpackStatus::failure(ctx.failure);
    readMemberHeader(headerBytes, header);
    std::uint32_t packedSize = header.packedSize;
    ctx.inputRemaining = packedSize;
    if (keepPacked) {
        return copied(ctx, writeOutput(ctx, ctx.work.inputWindow, 0, PACKED_HEADER_SIZE) && copyThrough(ctx));
    }
    ctx.runningPackedCrc = 0;
    ctx.runningUnpackedCrc = 0;
    std::uint16_t unpackedCrc = header.unpackedCrc;
    std::uint16_t packedCrc = header.packedCrc;
    std::uint8_t chunkCount = header.chunkCount;

    MemberIo io(ctx);
    PackedResult result = decodePacked(ctx.work, io, chunkCount);
    if (result.ioFailed || !writeOutput(ctx, ctx.work.outputWindow, result.outputStart, result.outputPosition))
        return UnpackStatus::failure(ctx.failure);
    if (ctx.runningPackedCrc != packedCrc) return UnpackStatus::failure(PACKED_CRC_MISMATCH);
    // A stream that the decoder found damaged never succeeds: with its packed bytes
    // as their CRC says, the unpacked bytes are what is wrong.
    if (result.damaged || ctx.runningUnpackedCrc != unpackedCrc)
        return UnpackStatus::failure(DATA_CRC_MISMATCH);
    return UnpackStatus::success(ctx.unpackedSize);
}

}  // namespace

UnpackStatus unpackMember(MemberSource& source, MemberSink& sink, WorkArea& workArea, bool keepPacked) {
    UnpackContext ctx{source, sink, workArea};
    return unpack(ctx, keepPacked);
}

}  // namespace sfx::unpack
