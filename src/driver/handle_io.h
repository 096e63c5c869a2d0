// The one place where a member's source and sink meet the host's handles: the stub
// reads the volume from where its seek left it and writes the file it created, in the
// calls unpackMember makes, one host call each.
#pragma once

#include "platform/host.h"
#include "unpack/member_io.h"

namespace sfx::driver {

class HandleSource : public unpack::MemberSource {
public:
    HandleSource(platform::Host& host, platform::Handle handle) : host_(host), handle_(handle) {}
    bool read(std::span<std::uint8_t> into) override { return host_.read(handle_, into.data(), into.size()); }

private:
    platform::Host& host_;
    platform::Handle handle_;
};

class HandleSink : public unpack::MemberSink {
public:
    HandleSink(platform::Host& host, platform::Handle handle) : host_(host), handle_(handle) {}
    bool write(std::span<const std::uint8_t> bytes) override { return host_.write(handle_, bytes.data(), bytes.size()); }

private:
    platform::Host& host_;
    platform::Handle handle_;
};

}  // namespace sfx::driver
