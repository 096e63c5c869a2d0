// A plain main for every fuzz target: replays each file given, and each file in each
// folder given, through the target once. Built with any compiler, so that CTest runs
// the corpora as regression tests; a failed property aborts with the file named.
// `--shared=FOLDER` names a folder inside the shared folder ($SFX_SHARED_DIR, else the
// CMake setting): where it is missing the replay is skipped (exit code 77), or fails
// where SFX_REQUIRE_SHARED is set, as the tests do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int SKIPPED = 77;

std::filesystem::path sharedFolder(const std::string& relative) {
    const char* set = std::getenv("SFX_SHARED_DIR");
    return std::filesystem::path(set != nullptr && *set != '\0' ? set : SFX_SHARED_DIR) / relative;
}

bool sharedRequired() {
    const char* set = std::getenv("SFX_REQUIRE_SHARED");
    return set != nullptr && *set != '\0' && std::string(set) != "0";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path given = argv[i];
        const std::string shared = "--shared=";
        if (given.string().rfind(shared, 0) == 0) {
            given = sharedFolder(given.string().substr(shared.size()));
            if (!std::filesystem::is_directory(given)) {
                std::printf("needs the shared folder's %s: set SFX_SHARED_DIR to the shared folder\n", given.c_str());
                if (sharedRequired()) return 2;
                return SKIPPED;
            }
        }
        if (std::filesystem::is_directory(given)) {
            for (const auto& entry : std::filesystem::directory_iterator(given))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "replay: no file or folder %s\n", given.c_str());
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const std::filesystem::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s\n", path.c_str());
        // A copy of exactly its size, as libFuzzer hands inputs over.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
