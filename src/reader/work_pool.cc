#include "reader/work_pool.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sfx::reader {

unsigned threadsFor(unsigned requested, std::size_t count) {
    unsigned threads = requested != 0 ? requested : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (count < threads) threads = count == 0 ? 1 : static_cast<unsigned>(count);
    return threads;
}

void runOnThreads(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t, unpack::WorkArea&)>& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Some 512 KB: on the heap, not on a thread's stack.
        auto area = std::make_unique<unpack::WorkArea>();
        for (std::size_t i = next++; i < count; i = next++) task(i, *area);
    };
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& thread : pool) thread.join();
}

}  // namespace sfx::reader
