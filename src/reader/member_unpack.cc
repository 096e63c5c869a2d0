#include "reader/member_unpack.h"

#include "unpack/unpack_member.h"

namespace sfx::reader {
namespace {

constexpr platform::Handle VOLUME_HANDLE = 0;
constexpr platform::Handle OUTPUT_HANDLE = 1;

// The unpacker's host: reads follow the member through the volume, writes go to the
// sink. unpackMember asks for nothing else.
class MemberHost : public platform::Host {
public:
    MemberHost(const VolumeFile& volume, std::uint64_t position, MemberSink& sink)
        : volume_(volume), position_(position), sink_(sink) {}

    bool read(platform::Handle handle, std::uint8_t* buffer, std::size_t count) override {
        if (handle != VOLUME_HANDLE || !volume_.readAt(position_, std::span<std::uint8_t>(buffer, count)))
            return false;
        position_ += count;
        return true;
    }
    bool write(platform::Handle handle, const std::uint8_t* buffer, std::size_t count) override {
        return handle == OUTPUT_HANDLE && sink_.write(std::span<const std::uint8_t>(buffer, count));
    }

    std::uint8_t dosMajorVersion() override { return 0; }
    std::span<std::uint8_t> commandTail() override { return {}; }
    std::span<const std::uint8_t> environmentBlock() override { return {}; }
    std::size_t pathLimit() const override { return 0; }
    std::optional<platform::Handle> open(const char*) override { return std::nullopt; }
    std::optional<platform::Handle> create(const char*, std::size_t) override { return std::nullopt; }
    void seek(platform::Handle, std::int64_t, platform::SeekOrigin) override {}
    void close(platform::Handle) override {}
    void makeDirectory(const char*, std::size_t) override {}
    void writeChar(std::uint8_t) override {}
    int terminate(std::uint8_t code) override { return code; }

private:
    const VolumeFile& volume_;
    std::uint64_t position_;
    MemberSink& sink_;
};

}  // namespace

const char* describeUnpackFailure(std::int32_t code) {
    switch (code) {
        case unpack::BAD_HEADER: return "bad member header";
        case unpack::PACKED_CRC_MISMATCH: return "the packed bytes fail their CRC";
        case unpack::DATA_CRC_MISMATCH: return "the unpacked bytes fail their CRC";
        case unpack::READ_ERROR: return "the volume cannot be read";
        case unpack::WRITE_ERROR: return "the output cannot be written";
    }
    return "unknown failure";
}

unpack::UnpackStatus unpackFromVolume(const VolumeFile& volume, std::uint32_t memberOffset, MemberSink& sink,
                                      unpack::WorkArea& work) {
    work.runTable = {};
    work.distanceTable = {};
    work.lengthTable = {};
    MemberHost host(volume, memberOffset, sink);
    return unpack::unpackMember(host, VOLUME_HANDLE, OUTPUT_HANDLE, work, false);
}

}  // namespace sfx::reader
