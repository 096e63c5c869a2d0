// Build then run: the input's bytes packed at every parser setting (levels 1 to 9, the
// default options and the two named optimal parses), each member
// decoded by the flat decoder and by the member path through a host with its CRCs;
// both must give the bytes back, and the member path must succeed. The fuzzer takes
// one setting for each input, picked by its first byte, so that it runs some hundreds
// of inputs a second; the corpus replay takes every setting for each input.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/handle_io.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "pack/encoder.h"
#include "pack/levels.h"
#include "pack/packed_member.h"
#include "unpack/decode_memory.h"
#include "unpack/unpack_member.h"

#ifdef SFX_FUZZ_REPLAY
constexpr bool EVERY_SETTING = true;
#else
constexpr bool EVERY_SETTING = false;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx;
    const std::span<const std::uint8_t> input(data, size);
    static std::unique_ptr<unpack::WorkArea> work = std::make_unique<unpack::WorkArea>();
    static const std::vector<pack::ParseOptions> settings = [] {
        std::vector<pack::ParseOptions> all{pack::ParseOptions{}, pack::OPTIMAL_PARSE, pack::OPTIMAL_FAST_DECODE};
        for (int level = pack::MIN_LEVEL; level <= pack::MAX_LEVEL; ++level) all.push_back(pack::levelOptions(level));
        return all;
    }();
    std::size_t first = 0, last = settings.size();
    if (!EVERY_SETTING && size > 0) first = data[0] % settings.size(), last = first + 1;
    for (std::size_t setting = first; setting < last; ++setting) {
        const pack::ParseOptions& options = settings[setting];
        const std::optional<std::vector<std::uint8_t>> member = pack::encodePackedMember(input, options);
        // Only data of more than 255 chunks has no packed member; the fuzzer's inputs
        // are far smaller.
        FUZZ_CHECK(member);

        std::vector<std::uint8_t> flat;
        FUZZ_CHECK(unpack::decodePackedMember(*member, flat, *work));
        FUZZ_CHECK(flat.size() == size && std::equal(flat.begin(), flat.end(), data));

        fuzz::MemoryHost host(*member, {});
        host.keepOutputs = true;
        host.diskSpace = SIZE_MAX;
        const platform::Handle out = *host.create("OUT", 0);
        host.seek(fuzz::MemoryHost::VOLUME_HANDLE, 0, platform::SeekOrigin::Start);
        driver::HandleSource source(host, fuzz::MemoryHost::VOLUME_HANDLE);
        driver::HandleSink sink(host, out);
        const unpack::UnpackStatus status = unpack::unpackMember(source, sink, *work, false);
        FUZZ_CHECK(status.ok && static_cast<std::uint32_t>(status.value) == size);
        const std::vector<std::uint8_t>& written = host.outputs[out];
        FUZZ_CHECK(written.size() == size && std::equal(written.begin(), written.end(), data));
    }
    return 0;
}
