// The directory walk and the path building alone, at full speed. The input is a file
// spec up to the first LF, then the directory behind its header. The indexed walk must
// visit exactly the groups and records that a plain scan of the same bytes visits,
// never a record twice, never a byte past directorySize (the directory is allocated
// to its size), and every path built from it stays under the destination.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "driver/command_line.h"
#include "driver/file_selection.h"
#include "driver/output_path.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "path_check.h"
#include "platform/host.h"
#include "volume/directory_walk.h"
#include "volume/name_index.h"
#include "volume/volume_layout.h"

namespace sfx::fuzz {
namespace {

// Takes only make-directory calls, and checks each against the destination "OUT".
class DirectoryHost : public platform::Host {
public:
    std::uint8_t dosMajorVersion() override { return 5; }
    std::span<std::uint8_t> commandTail() override { return {}; }
    std::span<const std::uint8_t> environmentBlock() override { return {}; }
    std::size_t pathLimit() const override { return 4096; }
    std::optional<platform::Handle> open(const char*) override { return std::nullopt; }
    std::optional<platform::Handle> create(const char*, std::size_t) override { return std::nullopt; }
    bool read(platform::Handle, std::uint8_t*, std::size_t) override { return false; }
    bool write(platform::Handle, const std::uint8_t*, std::size_t) override { return false; }
    void seek(platform::Handle, std::int64_t, platform::SeekOrigin) override {}
    void close(platform::Handle) override {}
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override {
        std::string path = dosPath;
        FUZZ_CHECK(path == "OUT" || (trustedLength == 4 && path.rfind("OUT\\", 0) == 0 && staysInside(path.substr(4))));
    }
    void writeChar(std::uint8_t) override {}
    int terminate(std::uint8_t code) override { return code; }

};

struct Step {
    bool group;
    std::uint32_t offset;
    bool operator==(const Step&) const = default;
};

// The walk written plainly: names scanned byte by byte, visits kept in a set.
std::vector<Step> plainWalk(std::span<const std::uint8_t> d, bool enterAll) {
    std::vector<Step> steps;
    std::set<std::uint32_t> seen;
    auto nul = [&](std::uint32_t at) -> std::int64_t {
        for (; at < d.size(); ++at)
            if (d[at] == 0) return at;
        return -1;
    };
    std::uint32_t g = volume::FIRST_GROUP_OFFSET;
    while (g != d.size()) {
        if (!seen.insert(g).second || g + 2 > d.size()) return steps;
        std::int64_t nameEnd = nul(g + 2);
        if (nameEnd < 0) return steps;
        steps.push_back({true, g});
        const std::uint32_t next = common::readBe16(d, g);
        if (enterAll) {
            std::uint32_t r = static_cast<std::uint32_t>(nameEnd) + 1;
            for (;;) {
                if (r >= d.size()) return steps;
                if (d[r] == 0) break;
                if (!seen.insert(r).second) return steps;
                std::int64_t end = nul(r);
                if (end < 0 || end + 5 > static_cast<std::int64_t>(d.size())) return steps;
                steps.push_back({false, r});
                r = static_cast<std::uint32_t>(end) + 5;
            }
        }
        g = next;
    }
    return steps;
}

}  // namespace
}  // namespace sfx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sfx;
    using namespace sfx::fuzz;
    const std::uint8_t* lineEnd = std::find(data, data + size, '\n');
    const std::span<const std::uint8_t> spec(data, lineEnd);
    const std::uint8_t* bodyAt = lineEnd == data + size ? lineEnd : lineEnd + 1;
    const std::size_t directorySize =
        std::min<std::size_t>(volume::DIRECTORY_HEADER_SIZE + (data + size - bodyAt), 0xFFFF);

    // Exactly directorySize bytes, so that a read past them is the sanitizer's.
    std::unique_ptr<std::uint8_t[]> directory(new std::uint8_t[directorySize]);
    volume::writeDirectoryHeader({directory.get(), directorySize}, static_cast<std::uint16_t>(directorySize), 0);
    std::copy(bodyAt, bodyAt + (directorySize - volume::DIRECTORY_HEADER_SIZE), directory.get() + 8);
    const std::span<const std::uint8_t> bytes(directory.get(), directorySize);

    static std::unique_ptr<volume::NameIndex> names = std::make_unique<volume::NameIndex>();
    static std::vector<std::uint8_t> guardBits(volume::WALK_GUARD_SIZE);
    static std::vector<std::uint8_t> pathBuffer(4096), specBuffer(4096);
    names->build(bytes, static_cast<std::uint16_t>(directorySize));
    const volume::DirectoryView view(bytes, static_cast<std::uint16_t>(directorySize), *names);
    volume::WalkGuard guard(guardBits);

    // Every group entered: the same steps as the plain walk.
    std::vector<Step> steps;
    volume::walkDirectory(
        view, guard, [&](const volume::DirectoryGroup& g) { return steps.push_back({true, g.offset}), true; },
        [&](const volume::DirectoryGroup&, const volume::FileRecord& r) {
            return steps.push_back({false, r.offset}), true;
        });
    FUZZ_CHECK(steps == plainWalk(bytes, true));

    // A pass with the spec: groups and names selected, paths built under "OUT".
    std::vector<std::uint8_t> tail = commandTailOf(spec);
    const driver::Selection selection = driver::loadSpec(tail, spec.empty() ? driver::NO_TOKEN : 1,
                                                         !spec.empty() && spec[0] & 1, specBuffer);
    DirectoryHost host;
    driver::OutputPath path(pathBuffer);
    const std::uint8_t destination[] = {'O', 'U', 'T'};
    std::set<std::uint32_t> extracted;
    bool pending = false;
    volume::walkDirectory(
        view, guard,
        [&](const volume::DirectoryGroup& g) { return pending = driver::matchGroup(selection, g.groupName); },
        [&](const volume::DirectoryGroup& g, const volume::FileRecord& r) {
            if (!driver::matchName(selection, r.fileName)) return true;
            FUZZ_CHECK(extracted.insert(r.offset).second);
            if (pending) path.buildGroupPath(host, destination, g.groupName), pending = false;
            if (path.appendFileName(r.fileName)) {
                const std::string built(reinterpret_cast<const char*>(path.text()));
                FUZZ_CHECK(path.trustedLength() == 4 && built.rfind("OUT\\", 0) == 0 &&
                           staysInside(built.substr(4)));
            }
            return true;
        });
    return 0;
}
