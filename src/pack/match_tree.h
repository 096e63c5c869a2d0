// Match candidates for the optimal parse: a binary tree over the whole window of
// history, as in LZMA's finders, and the nearest position of every byte pair for
// the shortest matches the format allows. The tree holds together the positions
// whose first 3 bytes hash alike, or their first 4: a tree of 4 holds fewer positions
// and is walked in fewer steps, with the nearest position of every 3 bytes beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "pack/match.h"

namespace sfx::pack {

class MatchTree {
public:
    // `depth`: tree nodes visited per position; `niceLength`: a match this long ends the
    // search and is then measured out to its whole length; `keyBytes`: 3 or 4, the
    // bytes whose hash picks a position's tree.
    MatchTree(std::span<const std::uint8_t> data, int depth, std::uint32_t niceLength, int keyBytes = 3);

    // The most matches that one find reports.
    std::size_t maxMatches() const { return static_cast<std::size_t>(depth_) + 2; }

    // Every position is passed once, in order, to find or to skip.
    // find writes the matches at `at` among the positions before it from `out` on, of
    // strictly rising length, each at the nearest distance the search met for it, and
    // returns their end; `out` has room for maxMatches().
    Match* find(std::uint32_t at, Match* out);
    // Inserts `at` without reporting matches: for positions inside a match taken whole.
    void skip(std::uint32_t at);

private:
    // Reports from `out` on where REPORT is set, and returns the reports' end; the walk
    // is the same either way.
    template <bool REPORT>
    Match* walk(std::uint32_t at, Match* out);

    std::span<const std::uint8_t> data_;
    int depth_;
    std::uint32_t niceLength_;
    int keyBytes_;
    std::unique_ptr<std::int32_t[]> head_;      // the newest position of each key's hash: a tree's root
    std::unique_ptr<std::int32_t[]> head3_;     // with a key of 4: the newest position of each 3-byte hash
    std::unique_ptr<std::int32_t[]> pairHead_;  // the newest position of each byte pair
    std::uint32_t cycleMask_;                   // the cycle's length less one: a power of two
    std::unique_ptr<std::int32_t[]> children_;  // two per position of the cycle: smaller, larger
};

}  // namespace sfx::pack
