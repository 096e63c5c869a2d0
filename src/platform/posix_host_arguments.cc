// The host for a volume run by another program (sfx), which has the C++ library.
#include <string>
#include <vector>

#include "platform/posix_host.h"

namespace sfx::platform {

PosixHost::PosixHost(const std::vector<std::string>& arguments, const std::string& volumePath) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    std::string path = volumePath;
    if (!path.empty() && path[0] != '/') {
        char cwd[POSIX_PATH_LIMIT];
        path = posix::currentDirectory(cwd, sizeof cwd) > 0 ? std::string(cwd) + "/" + path : "";
    }
    start(pointers.size(), pointers.data(), path.data(), path.size());
}

}  // namespace sfx::platform
