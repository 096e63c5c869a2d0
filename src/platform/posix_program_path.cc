#include "platform/program_path.h"

#include "platform/posix_calls.h"

namespace sfx::platform {

namespace {

constexpr const char* SELF = "/proc/self/exe";

}  // namespace

std::size_t programPath(char* buffer, std::size_t size) {
    // readlink cuts a path that does not fit without saying so: a result that fills
    // the buffer may be cut.
    long length = posix::readLink(SELF, buffer, size);
    if (length <= 0 || static_cast<std::size_t>(length) >= size) return 0;
    buffer[length] = 0;
    return static_cast<std::size_t>(length);
}

std::string programPath() {
    for (std::size_t size = 256; size <= (1u << 16); size *= 2) {
        std::string path(size, '\0');
        long length = posix::readLink(SELF, path.data(), size);
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < size) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
    }
    return {};
}

}  // namespace sfx::platform
