// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget of a whole run: each job holds, from its header on, the
// memory its file needs at most (memory_need.h), and waits until the budget
// has that much free, so that many large files reduced at once never ask
// for more than the budget together. A file that needs more than the whole
// budget waits until nothing else holds any and then runs alone (nothing
// else starts until it is done); one that needs more than the process can
// have at all (physical memory, the cgroup's limit, the address-space
// limit) is refused with how much it needs.
//
// A worker keeps its work areas for its next file when that one has the
// same size (a folder of screen shots), and keeps its hold with them; for
// any other file it gives both back before it waits, so that no waiting
// worker holds what another waits for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct MemoryBudget {
    std::uint64_t total = 0;    // --memory SIZE, by default half of the ceiling
    std::uint64_t ceiling = 0;  // the most the process can have at all
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t in_use = 0;  // held by all the workers
};

// Physical memory, the cgroup's memory limit and the address space the
// process may still take (ulimit -v) once `threads` more threads have their
// stacks, whichever is least.
std::uint64_t available_memory(unsigned threads);

// Has the allocator map every large area (over 4 MiB) on its own and unmap
// it when freed, so that what a file gives back is given back to the system,
// while smaller ones stay in the heap for the thread's next file; under
// an address-space limit (ulimit -v) it also keeps one arena for all
// threads, so that the process takes no address space beyond what its files
// hold (an arena per thread reserves 64 MiB each). Call before starting any
// thread.
void map_large_areas_alone();

// One worker's hold on the budget.
struct MemoryHold {
    MemoryBudget* budget = nullptr;
    std::uint64_t held = 0;
};

// Sets the worker's hold to `need`, first waiting until the budget has room
// for it (or, when `need` is more than all of it, until nothing else holds
// any). `keeping` says the worker's areas stay as they are: then a need no
// larger than the hold is had at once.
void hold_memory(MemoryHold& hold, std::uint64_t need, bool keeping);

// Gives the worker's hold back.
void release_memory(MemoryHold& hold);
