// A thread for work that others can share: where the host will start no more (its
// address space or its count of threads spent), the caller goes on with the threads
// it has, or alone, rather than ending the run.
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sfx::common {

// Starts `task` on a thread of its own, kept in `threads`; false if the host would not
// start one.
template <class Task>
bool startThread(std::vector<std::thread>& threads, Task&& task) {
    try {
        threads.emplace_back(std::forward<Task>(task));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace sfx::common
