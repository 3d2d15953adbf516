// SPDX-License-Identifier: GPL-3.0-or-later
// The run's helper threads. A batch's tasks are claimed by a counter of
// its own, so that the pool's lock is taken only to join and to leave it.
#include "task_pool.h"

#include <algorithm>

std::size_t TaskPool::run_claimed(Batch& batch) {
    std::size_t done = 0;
    for (std::size_t task = batch.next++; task < batch.count; task = batch.next++) {
        batch.task(batch.context, task);
        ++done;
    }
    return done;
}

void TaskPool::leave(Batch& batch, std::size_t done) {
    batch.finished += done;
    --batch.users;
    // Every task is claimed: no one else joins it.
    if (const auto at = std::find(open_.begin(), open_.end(), &batch); at != open_.end())
        open_.erase(at);
    if (batch.finished == batch.count && batch.users == 0) batch_done_.notify_all();
}

void TaskPool::run(void* pool, std::size_t count, glomph::TaskFunction task, void* context) {
    auto& self = *static_cast<TaskPool*>(pool);
    Batch batch{task, context, count};
    std::unique_lock<std::mutex> held(self.lock_);
    self.open_.push_back(&batch);
    batch.users = 1;
    held.unlock();
    // As many helpers as there are tasks besides the caller's first.
    for (std::size_t i = 1; i < count; ++i) self.work_ready_.notify_one();
    const std::size_t done = run_claimed(batch);
    held.lock();
    self.leave(batch, done);
    // The tasks the helpers took may still be running.
    self.batch_done_.wait(held, [&] { return batch.finished == batch.count && batch.users == 0; });
}

void TaskPool::help() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        work_ready_.wait(held, [&] { return closed_ || !open_.empty(); });
        if (open_.empty()) return;  // closed, and nothing left to help with
        Batch& batch = *open_.front();
        ++batch.users;
        held.unlock();
        const std::size_t done = run_claimed(batch);
        held.lock();
        leave(batch, done);
    }
}

void TaskPool::close() {
    const std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    work_ready_.notify_all();
}
