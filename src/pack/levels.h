// Compression levels, as the tool offers them: -1 fast, -9 tightest, and a default
// that weighs size, decode speed and encode speed.
#pragma once

#include "pack/encoder.h"

namespace sfx::pack {

constexpr int MIN_LEVEL = 1;
constexpr int MAX_LEVEL = 9;
constexpr int DEFAULT_LEVEL = 6;

// The parse of a level from MIN_LEVEL to MAX_LEVEL:
// 1     greedy, one hash probe a position;
// 2-4   lazy matching over hash chains of rising depth, with decode costs;
// 5-8   the optimal parse over the match tree, with decode costs that fall as the
//       tree's depth and the passes rise; the default prices each block once, with
//       the codes of the block before it, since a second pass gains it under 0.2%;
//       -5's shallow search keys its tree by 4 bytes, which finds it more than a
//       tree of 3 at the same cost, where the deeper ones find less;
// 9     the full optimal parse, priced in bits alone.
ParseOptions levelOptions(int level);

}  // namespace sfx::pack
