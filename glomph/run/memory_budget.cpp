// SPDX-License-Identifier: GPL-3.0-or-later
// Holding files' memory within the run's budget.
#include "memory_budget.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

// A number in a cgroup file; "max" (or anything else) is no limit.
std::uint64_t read_limit(const std::string& path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    return file >> value ? value : unlimited;
}

// The least memory limit of the process's cgroup and those above it:
// memory.max (version 2) or memory.limit_in_bytes (version 1).
std::uint64_t cgroup_limit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::uint64_t least = unlimited;
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string root;
        std::string file;
        if (controllers.empty()) {
            root = "/sys/fs/cgroup";
            file = "/memory.max";
        } else if (controllers.find("memory") != std::string::npos) {
            root = "/sys/fs/cgroup/memory";
            file = "/memory.limit_in_bytes";
        } else {
            continue;
        }
        // From the group up to the root of the (perhaps namespaced) hierarchy.
        while (true) {
            least = std::min(least, read_limit(root + path + file));
            if (path.empty() || path == "/") break;
            path.resize(path.rfind('/'));
        }
    }
    return least;
}

// The address space a thread's stack takes.
std::uint64_t stack_size() {
    pthread_attr_t attributes;
    std::size_t size = 8u << 20;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

// The address space the process may still take under ulimit -v.
std::uint64_t address_space_left(unsigned threads) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const std::uint64_t used =
        pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + threads * stack_size();
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t available_memory(unsigned threads) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    const std::uint64_t physical = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) *
                                                                    static_cast<std::uint64_t>(page_size)
                                                              : unlimited;
    return std::min({physical, cgroup_limit(), address_space_left(threads)});
}

void map_large_areas_alone() {
    // Areas up to a few MiB (the quantiser's colour table, a file's rows)
    // stay in the heap and are used again by the next file on that thread,
    // which spares mapping, unmapping and faulting them in once per file;
    // larger ones are mapped alone and go back to the system when freed.
    // Fixed: no longer raised as large areas are freed.
    constexpr int kept_in_heap = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, kept_in_heap);
    mallopt(M_TRIM_THRESHOLD, 2 * kept_in_heap);
    // Under ulimit -v the arenas' reserved address space counts; otherwise
    // an arena per thread keeps the workers' small allocations (the
    // quantiser makes many) from waiting on one lock.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

void hold_memory(MemoryHold& hold, std::uint64_t need, bool keeping) {
    MemoryBudget& budget = *hold.budget;
    std::unique_lock<std::mutex> held(budget.lock);
    if (keeping && need <= hold.held) return;
    budget.in_use -= hold.held;
    hold.held = 0;
    budget.changed.notify_all();
    budget.changed.wait(held,
                        [&] { return budget.in_use == 0 || budget.in_use + need <= budget.total; });
    budget.in_use += need;
    hold.held = need;
}

void release_memory(MemoryHold& hold) {
    if (hold.budget == nullptr) return;
    const std::lock_guard<std::mutex> held(hold.budget->lock);
    hold.budget->in_use -= hold.held;
    hold.held = 0;
    hold.budget->changed.notify_all();
}
