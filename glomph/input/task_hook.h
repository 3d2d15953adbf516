// SPDX-License-Identifier: GPL-3.0-or-later
// How one picture's work reaches several cores while the engine starts no
// thread: the caller hands it a hook that runs tasks 0 .. n-1 (on whatever
// threads it has, in any order) and returns once all of them are done;
// without one the engine runs them itself, one after another. The engine
// splits its work into tasks by the picture's size alone, never by how many
// threads run them, and merges what they give in task order with integer
// arithmetic, so that the bytes are the same on one core or many.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace glomph {

// One task of a batch: task number `task` (0 .. count-1) of the batch's context.
using TaskFunction = void (*)(void* context, std::size_t task);

// The most tasks one batch holds.
inline constexpr std::size_t most_tasks = 64;

struct TaskHook {
    // Runs task(task_context, i) once for each i in 0 .. count-1 and
    // returns when every one has returned. Null: no hook, one core.
    void (*run)(void* context, std::size_t count, TaskFunction task, void* task_context) = nullptr;
    void* context = nullptr;
    // The most tasks a batch is split into: most_tasks, which the program
    // and the library keep; 1 does each stage's work whole, for the tests
    // that hold the split work to it.
    std::size_t most = most_tasks;
};

// Runs `body(i)` for i in 0 .. count-1 (count at most most_tasks) through
// the hook, or in order on the calling thread without one. False when the
// hook returned before running each task once (a task it gave twice, or
// one past the count, is not run again): the caller's hook broke its
// promise, and what the tasks were to give is not all there.
template <typename Body>
bool run_tasks(const TaskHook& hook, std::size_t count, Body&& body) {
    if (count == 0) return true;
    if (count > most_tasks) return false;
    if (hook.run == nullptr || count == 1) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return true;
    }
    struct Batch {
        Body* body;
        std::size_t count;
        std::atomic<std::uint64_t> done{0};  // a bit for each task that has run
        std::atomic<bool> broken{false};
    } batch{&body, count};
    const TaskFunction task = [](void* context, std::size_t i) {
        auto& self = *static_cast<Batch*>(context);
        const std::uint64_t bit = i < self.count ? std::uint64_t{1} << i : 0;
        if (bit == 0 || (self.done.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0) {
            self.broken.store(true, std::memory_order_relaxed);
            return;
        }
        (*self.body)(i);
    };
    hook.run(hook.context, count, task, &batch);
    const std::uint64_t all = count == most_tasks ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    return !batch.broken.load(std::memory_order_relaxed) &&
           batch.done.load(std::memory_order_acquire) == all;
}

// The tasks `items` things are split into: pieces of at least `least`
// items each, and no more than `most` pieces (both fixed by the caller,
// never by the threads at hand).
constexpr std::size_t task_count(std::size_t items, std::size_t least, std::size_t most) {
    const std::size_t pieces = least == 0 ? items : items / least;
    const std::size_t cap = most < 1 ? 1 : most;
    return pieces < 1 ? 1 : pieces > cap ? cap : pieces;
}

// The first item of piece `i` of `pieces` over `items`.
constexpr std::size_t piece_start(std::size_t items, std::size_t pieces, std::size_t i) {
    return items / pieces * i + (i < items % pieces ? i : items % pieces);
}

// Runs over `items` things (rows) that may start only at an item where
// `can_start(i)` holds (item 0 always may): of `pieces`, piece i starts at
// the first such item at or after its share, and pieces that would start at
// one item are one. Writes the starts, then `items`, into `starts` and
// returns the number of runs (at most `pieces`, which is below N).
template <typename Index, std::size_t N, typename CanStart>
std::size_t run_starts(std::size_t items, std::size_t pieces, CanStart&& can_start,
                       std::array<Index, N>& starts) {
    std::size_t count = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces && at < items; ++i) {
        if (const std::size_t share = piece_start(items, pieces, i); share > at) at = share;
        while (at < items && at != 0 && !can_start(at)) ++at;
        if (at < items && (count == 0 || starts[count - 1] != at)) starts[count++] = static_cast<Index>(at);
    }
    starts[count] = static_cast<Index>(items);
    return count;
}

// Relaxed atomic access to a plain element that tasks share (a colour's
// count, a word of a set, a cached entry): std::atomic_ref's, which not
// every standard library the engine is built with has.
template <typename T>
T shared_load(const T& element) {
    return __atomic_load_n(&element, __ATOMIC_RELAXED);
}
template <typename T>
void shared_store(T& element, T value) {
    __atomic_store_n(&element, value, __ATOMIC_RELAXED);
}
template <typename T>
void shared_add(T& element, T value) {
    __atomic_fetch_add(&element, value, __ATOMIC_RELAXED);
}
template <typename T>
void shared_or(T& element, T value) {
    __atomic_fetch_or(&element, value, __ATOMIC_RELAXED);
}

}  // namespace glomph
