// The packed decoder: one input is one packed member, header and stream. The
// step-by-step decoder is the oracle; both builds of the fast loop must make the same
// fills and writes with the same bytes, status and tables, the flat decoder the same
// bytes, and the whole member path through a host the same file with a status that
// its CRCs and the damage explain. Tables outlive a member, so each input starts
// from cleared ones.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "driver/handle_io.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "unpack/crc16.h"
#include "unpack/decode_packed.h"
#include "unpack/member_header.h"
#include "unpack/stepwise_decoder.h"
#include "unpack/unpack_member.h"

namespace sfx::fuzz {
namespace {

using unpack::PackedResult;
using unpack::WorkArea;

// Feeds the packed bytes and records every fill and write.
class RecordingIo : public unpack::PackedIo {
public:
    explicit RecordingIo(std::span<const std::uint8_t> packed) : packed_(packed) {}
    std::uint32_t inputRemaining() const override { return static_cast<std::uint32_t>(packed_.size() - taken_); }
    bool fillInput(std::uint8_t* window, std::uint32_t offset, std::uint32_t& count) override {
        count = std::min(unpack::INPUT_FILL_LIMIT - offset, inputRemaining());
        std::memcpy(window + offset, packed_.data() + taken_, count);
        taken_ += count;
        calls.push_back(offset << 1);
        calls.push_back(count);
        return true;
    }
    bool writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) override {
        calls.push_back(1);
        calls.push_back(count);
        output.insert(output.end(), window + offset, window + offset + count);
        return true;
    }
    std::vector<std::uint32_t> calls;
    std::vector<std::uint8_t> output;

private:
    std::span<const std::uint8_t> packed_;
    std::size_t taken_ = 0;
};

struct Outcome {
    PackedResult result;
    std::vector<std::uint32_t> calls;
    std::vector<std::uint8_t> output;  // written, then the final write
};

template <class Decode>
Outcome decodeWindowed(Decode decode, std::span<const std::uint8_t> packed, std::uint8_t chunkCount, WorkArea& work) {
    RecordingIo io(packed);
    PackedResult result = decode(work, io, chunkCount);
    FUZZ_CHECK(!result.ioFailed);
    io.writeOutput(work.outputWindow, result.outputStart, result.outputPosition);
    return {result, std::move(io.calls), std::move(io.output)};
}

bool sameTables(const WorkArea& a, const WorkArea& b) {
    const unpack::HuffmanTable* ta[] = {&a.runTable, &a.distanceTable, &a.lengthTable};
    const unpack::HuffmanTable* tb[] = {&b.runTable, &b.distanceTable, &b.lengthTable};
    for (int t = 0; t < 3; ++t) {
        if (ta[t]->validEntries != tb[t]->validEntries) return false;
        for (int i = 0; i < unpack::HUFFMAN_ENTRIES; ++i) {
            const unpack::HuffmanEntry &x = ta[t]->entries[i], &y = tb[t]->entries[i];
            if (x.mask != y.mask || x.code != y.code || x.symbol != y.symbol || x.length != y.length) return false;
        }
    }
    return true;
}

void clearTables(WorkArea& work) {
    work.runTable = {};
    work.distanceTable = {};
    work.lengthTable = {};
}

}  // namespace
}  // namespace sfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx;
    using namespace sfx::fuzz;
    if (size < unpack::PACKED_HEADER_SIZE) return 0;
    enum { STEPWISE, CHOSEN, PORTABLE, FLAT_CHOSEN, FLAT_PORTABLE, MEMBER, AREAS };
    static std::unique_ptr<WorkArea> work[AREAS];
    for (auto& w : work) {
        if (!w) w = std::make_unique<WorkArea>();
        clearTables(*w);
    }
    const std::span<const std::uint8_t> packed(data + unpack::PACKED_HEADER_SIZE, size - unpack::PACKED_HEADER_SIZE);
    const std::uint8_t chunkCount = data[unpack::HEADER_CHUNK_COUNT];

    const Outcome oracle = decodeWindowed(unpack::decodePackedStepwise, packed, chunkCount, *work[STEPWISE]);
    for (int build : {CHOSEN, PORTABLE}) {
        unpack::selectLoopBuild(build == CHOSEN ? unpack::LoopBuild::Chosen : unpack::LoopBuild::Portable);
        const Outcome fast = decodeWindowed(unpack::decodePacked, packed, chunkCount, *work[build]);
        FUZZ_CHECK(fast.result.damaged == oracle.result.damaged);
        FUZZ_CHECK(fast.result.outputPosition == oracle.result.outputPosition);
        FUZZ_CHECK(fast.calls == oracle.calls);
        FUZZ_CHECK(fast.output == oracle.output);
        FUZZ_CHECK(sameTables(*work[build], *work[STEPWISE]));

        const int flatArea = build == CHOSEN ? FLAT_CHOSEN : FLAT_PORTABLE;
        std::vector<std::uint8_t> flat(33, 0xA5);
        PackedResult result = unpack::decodePackedFlat(*work[flatArea], packed, flat, chunkCount);
        FUZZ_CHECK(result.damaged == oracle.result.damaged);
        FUZZ_CHECK(flat == oracle.output);
        FUZZ_CHECK(sameTables(*work[flatArea], *work[STEPWISE]));
    }
    unpack::selectLoopBuild(unpack::LoopBuild::Chosen);

    // The member path reads the header from the volume: the same member, its header
    // made a packed one's that covers exactly these packed bytes.
    std::vector<std::uint8_t> member(data, data + size);
    unpack::MemberHeader header;
    if (!unpack::readMemberHeader(member, header)) header = {};
    header.method = unpack::METHOD_PACKED;
    header.packedSize = static_cast<std::uint32_t>(packed.size());
    header.chunkCount = chunkCount;
    unpack::writeMemberHeader(header, member);
    MemoryHost host(member, {});
    host.keepOutputs = true;
    host.diskSpace = SIZE_MAX;
    const platform::Handle out = *host.create("OUT", 0);
    host.seek(MemoryHost::VOLUME_HANDLE, 0, platform::SeekOrigin::Start);
    driver::HandleSource source(host, MemoryHost::VOLUME_HANDLE);
    driver::HandleSink sink(host, out);
    const unpack::UnpackStatus status = unpack::unpackMember(source, sink, *work[MEMBER], false);
    FUZZ_CHECK(host.outputs[out] == oracle.output);
    FUZZ_CHECK(sameTables(*work[MEMBER], *work[STEPWISE]));
    const bool crcsMatch =
        unpack::updateCrc16(0, packed.data(), packed.size()) == header.packedCrc &&
        unpack::updateCrc16(0, oracle.output.data(), oracle.output.size()) == header.unpackedCrc;
    // Damage is never a success, whatever the CRCs say.
    FUZZ_CHECK(status.ok == (!oracle.result.damaged && crcsMatch));
    FUZZ_CHECK(status.ok || status.value == unpack::PACKED_CRC_MISMATCH || status.value == unpack::DATA_CRC_MISMATCH);
    return 0;
}
