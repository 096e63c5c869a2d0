#include "pack/levels.h"

#include <algorithm>

namespace sfx::pack {
namespace {

// method, chain or tree depth, nice, lazy, good, match cost, run break cost, passes,
// run start cost, greedy skip, the bytes that key the tree.
constexpr ParseOptions LEVELS[MAX_LEVEL] = {
    {ParseMethod::Greedy, 1, 0, 0, 0, 0, 0, 1, 0, 10, 3},
    {ParseMethod::Lazy, 4, 16, 16, 8, 3, 32, 1, 0, 6, 3},
    {ParseMethod::Lazy, 24, 64, 32, 16, 3, 32, 1, 0, 6, 3},
    {ParseMethod::Lazy, 256, 258, 128, 32, 3, 32, 1, 0, 6, 3},
    {ParseMethod::Optimal, 8, 32, 0, 0, 8, 0, 1, 8, 6, 4},
    {ParseMethod::Optimal, 16, 48, 0, 0, 8, 0, 1, 8, 6, 3},
    {ParseMethod::Optimal, 32, 64, 0, 0, 4, 0, 2, 4, 6, 3},
    {ParseMethod::Optimal, 64, 128, 0, 0, 2, 0, 3, 0, 6, 3},
    {ParseMethod::Optimal, 256, 258, 0, 0, 0, 0, 4, 0, 6, 3},
};

}  // namespace

ParseOptions levelOptions(int level) {
    level = std::clamp(level, MIN_LEVEL, MAX_LEVEL);
    ParseOptions options = LEVELS[level - 1];
    options.judgeFirst = level > MIN_LEVEL;
    return options;
}

}  // namespace sfx::pack
