// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the engine's task hook (task_hook.h): the threads
// of a run that have no file of their own help the ones that have. A
// worker whose picture hands the engine a batch of tasks runs them itself
// and with whichever helpers are free; a helper is a thread that was never
// given a file (a run of fewer files than threads) or one whose files are
// all taken. A batch never waits for a helper, so a run on one thread
// goes as fast as the engine alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "task_hook.h"

class TaskPool {
public:
    // The hook that gives the pool's helpers a picture's tasks.
    TaskHook hook() { return TaskHook{&TaskPool::run, this}; }

    // Runs the batches handed in until close() (a helper's life).
    void help();
    // Sends the helpers away once the batches they run are done.
    void close();

private:
    struct Batch {
        TaskFunction task;
        void* context;
        std::size_t count;
        std::size_t next = 0;     // the next task to hand out
        std::size_t running = 0;  // handed out and not yet returned
    };
    static void run(void* pool, std::size_t count, TaskFunction task, void* context);
    // Runs the batch's tasks that are left; `held` locks the pool and is
    // held again on return.
    void work_on(Batch& batch, std::unique_lock<std::mutex>& held);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch*> open_;  // batches with tasks not yet handed out, oldest first
    bool closed_ = false;
};
