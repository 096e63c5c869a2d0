#include "stub_places.h"

#include <algorithm>
#include <string>

#include "platform/program_path.h"

// Set by the build: the installed stubs' directory, relative to the installed sfx's
// directory and as an absolute path.
#ifndef SFX_STUB_DIR_FROM_TOOL
#define SFX_STUB_DIR_FROM_TOOL "../libexec/sfx"
#endif
#ifndef SFX_INSTALLED_STUB_DIR
#define SFX_INSTALLED_STUB_DIR "/usr/local/libexec/sfx"
#endif

namespace sfx::tool {

namespace fs = std::filesystem;

std::vector<fs::path> stubPlaces(const std::string& name) {
    std::vector<fs::path> places;
    std::string self = platform::programPath();
    if (!self.empty()) {
        fs::path directory = fs::path(self).parent_path();
        places.push_back(directory / name);
        places.push_back((directory / SFX_STUB_DIR_FROM_TOOL / name).lexically_normal());
    }
    fs::path installed = fs::path(SFX_INSTALLED_STUB_DIR) / name;
    if (std::find(places.begin(), places.end(), installed) == places.end()) places.push_back(installed);
    return places;
}

}  // namespace sfx::tool
