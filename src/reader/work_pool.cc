#include "reader/work_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "common/start_thread.h"

namespace sfx::reader {

unsigned threadsFor(unsigned requested, std::size_t count) {
    unsigned threads = requested != 0 ? requested : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (count < threads) threads = count == 0 ? 1 : static_cast<unsigned>(count);
    return threads;
}

void runOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t, Worker&)>& task) {
    // Up to 16 in a row, and each thread some 16 turns, so that none waits long on
    // the last.
    const std::size_t grain = std::clamp<std::size_t>(count / (std::size_t{threads} * 16), 1, 16);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Some 512 KB: on the heap, not on a thread's stack.
        auto worker = std::make_unique<Worker>();
        for (std::size_t first = next.fetch_add(grain); first < count; first = next.fetch_add(grain))
            for (std::size_t i = first; i < std::min(count, first + grain); ++i) task(i, *worker);
    };
    if (threads <= 1) {
        work();
        return;
    }
    // Threads the host will not start leave their share to those that did, or to this one.
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads && common::startThread(pool, work);) ++t;
    if (pool.empty()) work();
    for (std::thread& thread : pool) thread.join();
}

}  // namespace sfx::reader
