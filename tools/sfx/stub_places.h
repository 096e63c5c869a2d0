// Where sfx finds the stub it ships with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sfx::tool {

// The places to look for the stub of file name `name` (sfxstub, or the DOS stub
// SFXSTUB.EXE), in order: beside sfx itself, as in the build tree; where
// `cmake --install` puts it, reached from where sfx lies, so that a moved or staged
// installation finds it too; and where the build configured it to be installed.
std::vector<std::filesystem::path> stubPlaces(const std::string& name);

}  // namespace sfx::tool
