// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the library's task hook (Options::run_tasks): the threads
// of a run that have no file of their own help the ones that have. A
// worker whose picture hands the engine a batch of tasks runs them itself
// and with whichever helpers are free; a helper is a thread that was never
// given a file (a run of fewer files than threads) or one whose files are
// all taken. A batch never waits for a helper, so a run on one thread
// goes as fast as the engine alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include <glomph/glomph.hpp>

class TaskPool {
public:
    // Options that give the pool's helpers a picture's tasks.
    void lend_to(glomph::Options& options) {
        options.run_tasks = &TaskPool::run;
        options.tasks_context = this;
    }

    // Runs the batches handed in until close() (a helper's life).
    void help();
    // Sends the helpers away once the batches they run are done.
    void close();

private:
    struct Batch {
        glomph::TaskFunction task;
        void* context;
        std::size_t count;
        std::atomic<std::size_t> next{0};  // the next task to claim
        std::size_t users = 0;             // threads that joined it and have not left (the lock's)
        std::size_t finished = 0;  // tasks that have returned, told as threads leave (the lock's)
    };
    static void run(void* pool, std::size_t count, glomph::TaskFunction task, void* context);
    // Runs the batch's tasks as they are claimed; the number run.
    static std::size_t run_claimed(Batch& batch);
    // Leaves the batch, `done` of its tasks run; with the lock held.
    void leave(Batch& batch, std::size_t done);

    std::mutex lock_;
    std::condition_variable work_ready_;  // a batch was handed in, or the pool closed
    std::condition_variable batch_done_;  // a batch's last running task returned
    std::deque<Batch*> open_;             // batches with tasks not yet handed out, oldest first
    bool closed_ = false;
};
