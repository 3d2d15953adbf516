// SPDX-License-Identifier: GPL-3.0-or-later
// Four threads for a batch of tasks.
#include "task_threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace fixture {

// Runs the batch on three new threads and the calling one, which draw indices from one atomic
// counter, so no index runs twice. The joins keep the captured locals alive until the last worker
// ends.
void run_on_four_threads(void*, std::size_t count, void (*task)(void* context, std::size_t task),
                         void* task_context) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(task_context, i);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace fixture
