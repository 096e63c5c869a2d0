// The property that the fuzz targets hold every built path to: what follows the
// destination is components that are neither empty, "." nor "..", without a colon or
// a slash, so the path stays under the destination on any host.
#pragma once

#include <string>

namespace sfx::fuzz {

inline bool staysInside(const std::string& rest) {
    if (rest.find_first_of(":/") != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find('\\', start);
        const std::string component = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace sfx::fuzz
