// Members decoded on several cores: each thread has its own work area and reads, and
// takes the next few indices until none is left, so the result of each index is the
// same whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

#include "reader/member_unpack.h"
#include "unpack/work_area.h"

namespace sfx::reader {

// The number of threads for `requested` (0: one per core), never more than `count`.
unsigned threadsFor(unsigned requested, std::size_t count);

// What a thread keeps from one index to the next.
struct Worker {
    unpack::WorkArea work;
    VolumeReads reads;
};

// Calls `task(i, worker)` for every i below `count` on `threads` threads. A thread
// takes indices a few in a row, so that members next to each other in a volume come
// to one thread and its reads.
void runOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t, Worker&)>& task);

}  // namespace sfx::reader
