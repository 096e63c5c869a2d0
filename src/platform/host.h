// The services of the stub's host: exactly what the stub asks of DOS, and the two
// things DOS hands a program at start (the command tail and the environment block).
// Everything above this interface is host-independent and never calls the OS itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sfx::platform {

using Handle = int;

enum class SeekOrigin { Start, End };

class Host {
public:
    virtual ~Host() = default;

    // Service 30h: the major version number. A host that cannot tell the program's
    // own path reports a version below 3, so the stub opens its fallback name.
    virtual std::uint8_t dosMajorVersion() = 0;

    // The command tail as the program segment prefix holds it from offset 80h: byte 0
    // is the length byte, the text runs from byte 1 up to a carriage return, which is
    // always there. Writable, and it stays in place for the whole run.
    virtual std::span<std::uint8_t> commandTail() = 0;

    // The environment block in the DOS form: NUL-terminated strings, an empty string,
    // a 16-bit little-endian word 1, the program's full path and its NUL.
    virtual std::span<const std::uint8_t> environmentBlock() = 0;

    // The platform's path limit, the terminating NUL included: the size of the
    // path and spec buffers (80 under DOS).
    virtual std::size_t pathLimit() const = 0;

    // Service 3Dh with access code 0: open for reading.
    virtual std::optional<Handle> open(const char* dosPath) = 0;

    // Service 3Ch with attribute 0: create, truncating an existing file. The first
    // `trustedLength` characters of the path are the user's destination prefix; a
    // symbolic link among the components behind them is never followed. Only a
    // regular file of one link is written through: a link, a FIFO, a device, a socket
    // or a hard-linked file at the file's own name is replaced, and the call never
    // blocks. A file that is the running volume itself is never created over, and a
    // name that DOS refuses (a wildcard, say) is not created at all.
    virtual std::optional<Handle> create(const char* dosPath, std::size_t trustedLength) = 0;

    // Services 3Fh and 40h. False when the host reports a failure, and also when it
    // moves fewer bytes than asked: a short count is a failure here.
    virtual bool read(Handle handle, std::uint8_t* buffer, std::size_t count) = 0;
    virtual bool write(Handle handle, const std::uint8_t* buffer, std::size_t count) = 0;

    // Service 42h. The callers look at no result.
    virtual void seek(Handle handle, std::int64_t offset, SeekOrigin origin) = 0;

    // Service 3Eh. The callers look at no result.
    virtual void close(Handle handle) = 0;

    // Service 39h. Every result is ignored. A symbolic link among the components
    // behind the first `trustedLength` characters is not followed, and a name that
    // DOS refuses is not made.
    virtual void makeDirectory(const char* dosPath, std::size_t trustedLength) = 0;

    // Service 02h: one byte to standard output, unchanged.
    virtual void writeChar(std::uint8_t c) = 0;

    // Service 4Ch: every way the run ends passes here. Puts out what the console
    // still holds and gives back the return code for main to return.
    virtual int terminate(std::uint8_t code) = 0;
};

}  // namespace sfx::platform
