/*
 * Finds the shared folder and reads files from it. missingShared and readSharedFile both go
 * through sharedDirectory, which asks the environment at each call, so they agree as long as the
 * variable does not change between them.
 */
#include "support/shared_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sfx::testing {

std::filesystem::path sharedDirectory() {
    const char* set = std::getenv("SFX_SHARED_DIR");
    return set != nullptr && *set != '\0' ? set : SFX_SHARED_DIR;
}

std::optional<std::string> missingShared(const std::string& relative) {
    std::error_code error;
    std::filesystem::path path = sharedDirectory() / relative;
    // With an error code, a check that fails counts as missing instead of throwing.
    if (std::filesystem::exists(path, error)) return std::nullopt;
    return "needs the shared folder's " + relative + ", not found at " + path.string() +
           ": set SFX_SHARED_DIR (in the environment or the CMake cache) to the shared folder";
}

bool sharedRequired() {
    const char* set = std::getenv("SFX_REQUIRE_SHARED");
    return set != nullptr && *set != '\0' && std::string(set) != "0";
}

Bytes readSharedFile(const std::string& relative) {
    std::ifstream file(sharedDirectory() / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace sfx::testing
