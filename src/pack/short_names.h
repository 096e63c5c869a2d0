// Short names for --short-names: every entry of a directory whose name is no DOS 8.3
// name, or whose DOS name a sibling has taken already, gets a unique 8.3 name of its
// own, the same one on every run for the same set of siblings.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sfx::pack {

// The stored names of the siblings `hostNames` (files and directories of one
// directory, in bytewise order), in the same order. A valid name keeps its DOS name,
// the first of two that upper-case alike included. Every other name is cut to a
// base of 8 and an extension of 3 (spaces and dots dropped, a run of characters that
// DOS refuses turned into one `_`); where that is taken, the base is cut further and
// numbered, `_1`, `_2`, ..., as in `COPYRI_1`. Never a `~`: the stub's upper-casing
// turns it into `^`.
std::vector<std::string> shortNames(std::span<const std::string> hostNames);

}  // namespace sfx::pack
