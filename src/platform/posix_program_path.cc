#include "platform/program_path.h"

#include <unistd.h>

namespace sfx::platform {

std::string programPath() {
    // readlink cuts a path that does not fit without saying so: a result that fills
    // the buffer may be cut, so it is read again into a larger one.
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace sfx::platform
