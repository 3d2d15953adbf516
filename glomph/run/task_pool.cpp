// SPDX-License-Identifier: GPL-3.0-or-later
// The run's helper threads.
#include "task_pool.h"

#include <algorithm>

void TaskPool::work_on(Batch& batch, std::unique_lock<std::mutex>& held) {
    while (batch.next < batch.count) {
        const std::size_t task = batch.next++;
        if (batch.next == batch.count) open_.erase(std::find(open_.begin(), open_.end(), &batch));
        ++batch.running;
        held.unlock();
        batch.task(batch.context, task);
        held.lock();
        --batch.running;
    }
    changed_.notify_all();
}

void TaskPool::run(void* pool, std::size_t count, TaskFunction task, void* context) {
    auto& self = *static_cast<TaskPool*>(pool);
    Batch batch{task, context, count};
    std::unique_lock<std::mutex> held(self.lock_);
    self.open_.push_back(&batch);
    self.changed_.notify_all();
    self.work_on(batch, held);
    // The tasks the helpers took may still be running.
    self.changed_.wait(held, [&] { return batch.running == 0; });
}

void TaskPool::help() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [&] { return closed_ || !open_.empty(); });
        if (open_.empty()) return;  // closed, and nothing left to help with
        work_on(*open_.front(), held);
    }
}

void TaskPool::close() {
    const std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    changed_.notify_all();
}
