// What every member from the encoder must be: its header's claims, the limits of every
// chunk and the in-place margin by the reference decoder (checkMember), and the bytes
// back through the stub's own decoders (expectRoundTrip).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "pack/packed_member.h"
#include "pack/reference_decoder.h"
#include "unpack/crc16.h"
#include "unpack/decode_memory.h"
#include "unpack/member_header.h"
#include "unpack/member_runner.h"

namespace sfx::testing {

struct Header {
    std::uint32_t unpackedSize, packedSize;
    std::uint16_t unpackedCrc, packedCrc;
    unsigned margin, chunkCount;
};

inline Header readHeader(const Bytes& member) {
    unpack::MemberHeader h;
    unpack::readMemberHeader(member, h);
    return {h.unpackedSize, h.packedSize, h.unpackedCrc, h.packedCrc, h.inPlaceMargin, h.chunkCount};
}

// Decodes the member's stream with its packed bytes at the end of a buffer of
// unpackedSize + margin bytes, output from the buffer's start.
inline std::string decodeInPlace(const Bytes& member, std::size_t margin, Bytes* output = nullptr) {
    Header h = readHeader(member);
    if (margin + h.unpackedSize < h.packedSize) margin = h.packedSize - h.unpackedSize;
    Bytes buffer(h.unpackedSize + margin);
    std::copy(member.begin() + unpack::PACKED_HEADER_SIZE, member.end(), buffer.end() - h.packedSize);
    ReferenceDecoder decoder(buffer, buffer.size() - h.packedSize, h.packedSize, h.unpackedSize);
    std::string error = decoder.decode(h.chunkCount).error;
    if (output) output->assign(buffer.begin(), buffer.begin() + h.unpackedSize);
    return error;
}

// Checks everything the header claims, the limits of every chunk, and the margin:
// it suffices, and one byte less does not.
inline void checkMember(const Bytes& data, const std::string& what, const pack::ParseOptions& options = {}) {
    SCOPED_TRACE(what);
    std::optional<Bytes> member = pack::encodePackedMember(data, options);
    ASSERT_TRUE(member.has_value());
    ASSERT_GE(member->size(), unpack::PACKED_HEADER_SIZE);
    EXPECT_TRUE(std::equal(member->begin(), member->begin() + 3, unpack::MEMBER_MAGIC));
    EXPECT_EQ((*member)[unpack::HEADER_METHOD], unpack::METHOD_PACKED);
    Header h = readHeader(*member);
    EXPECT_EQ(h.unpackedSize, data.size());
    ASSERT_EQ(h.packedSize, member->size() - unpack::PACKED_HEADER_SIZE);
    EXPECT_EQ(h.unpackedCrc, unpack::updateCrc16(0, data.data(), data.size()));
    EXPECT_EQ(h.packedCrc, unpack::updateCrc16(0, member->data() + unpack::PACKED_HEADER_SIZE, h.packedSize));
    EXPECT_GE(h.chunkCount, 1u);

    // Apart: the packed bytes behind the whole output.
    Bytes buffer(data.size() + h.packedSize);
    std::copy(member->begin() + unpack::PACKED_HEADER_SIZE, member->end(), buffer.begin() + data.size());
    ReferenceDecoder decoder(buffer, data.size(), h.packedSize, data.size());
    ReferenceResult result = decoder.decode(h.chunkCount);
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));

    Bytes output;
    EXPECT_EQ(decodeInPlace(*member, h.margin, &output), "");
    EXPECT_EQ(output, data);
    // Where the packed data is larger than the output plus the margin, the buffer must
    // hold it anyway, and one byte less says nothing.
    if (h.margin > 0 && h.unpackedSize + h.margin - 1 >= h.packedSize) {
        EXPECT_NE(decodeInPlace(*member, h.margin - 1), "");
    }
}

// The member through unpackMember on the fake host, which checks both CRCs, and
// through the in-memory decoder, with the work area of `run`.
inline void expectRoundTrip(MemberRun& run, const Bytes& data, const std::string& what,
                            const pack::ParseOptions& options = {}) {
    SCOPED_TRACE(what);
    std::optional<Bytes> member = pack::encodePackedMember(data, options);
    ASSERT_TRUE(member.has_value());
    unpack::UnpackStatus status = run.unpack(*member);
    EXPECT_TRUE(status.ok) << status.value;
    EXPECT_EQ(static_cast<std::uint32_t>(status.value), data.size());
    EXPECT_TRUE(run.output() == data);

    Bytes output;
    EXPECT_TRUE(unpack::decodePackedMember(*member, output, *run.work));
    EXPECT_TRUE(output == data);
}

}  // namespace sfx::testing
