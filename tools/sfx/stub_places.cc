#include "stub_places.h"

#include <algorithm>
#include <string>

#include "platform/program_path.h"

// Set by the build: the installed stub, as a path relative to the installed sfx's
// directory and as an absolute path.
#ifndef SFX_STUB_FROM_TOOL
#define SFX_STUB_FROM_TOOL "../libexec/sfx/sfxstub"
#endif
#ifndef SFX_INSTALLED_STUB
#define SFX_INSTALLED_STUB "/usr/local/libexec/sfx/sfxstub"
#endif

namespace sfx::tool {

namespace fs = std::filesystem;

std::vector<fs::path> stubPlaces() {
    std::vector<fs::path> places;
    std::string self = platform::programPath();
    if (!self.empty()) {
        fs::path directory = fs::path(self).parent_path();
        places.push_back(directory / "sfxstub");
        places.push_back((directory / SFX_STUB_FROM_TOOL).lexically_normal());
    }
    fs::path installed = SFX_INSTALLED_STUB;
    if (std::find(places.begin(), places.end(), installed) == places.end()) places.push_back(installed);
    return places;
}

}  // namespace sfx::tool
