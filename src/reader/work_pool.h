// Members decoded on several cores: each thread has its own work area, and takes the
// next index until none is left, so the result of each index is the same whatever
// the number of threads.
#pragma once

#include <cstddef>
#include <functional>

#include "unpack/work_area.h"

namespace sfx::reader {

// The number of threads for `requested` (0: one per core), never more than `count`.
unsigned threadsFor(unsigned requested, std::size_t count);

// Calls `task(i, work)` for every i below `count` on `threads` threads.
void runOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t, unpack::WorkArea&)>& task);

}  // namespace sfx::reader
