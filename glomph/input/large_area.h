// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for the work areas a picture needs. An area of `large_area_bytes`
// or more (a big picture's rows, block sums, indices, the colour set) is
// mapped from the system on its own, on a 2 MiB boundary, and the kernel is
// asked to back it with huge pages where it has them: filling a fresh area
// then takes a page fault every 2 MiB instead of every 4 KiB. Measured on
// Linux with transparent huge pages on request: a 1920 x 1080 shot on 15
// cores 110 to 79 ms (the threads' faults had contended for the page
// tables: 260 ms of system time, now 29), a 7680 x 4320 one on 15 cores 521
// to 363 ms. A cleared area is cleared by the system as its pages are first
// touched: the colour set's words are read before they are set, and from
// the heap each page had faulted twice, once to read the shared zero page
// and once to copy it. Smaller areas, every area under AddressSanitizer
// (which checks only the heap's) and every area where there is no such
// request (another system, WebAssembly) come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "task_hook.h"

namespace glomph {

inline constexpr std::size_t large_area_bytes = std::size_t{2} << 20;

// `bytes` of memory (at least one), aligned for any type, its contents
// unset or, when `cleared`, zeros; nullptr when there is none.
void* allocate_area(std::size_t bytes, bool cleared = false) noexcept;

// Gives back an area of `bytes` that allocate_area gave (nullptr: nothing).
void free_area(void* area, std::size_t bytes) noexcept;

// An allocator of such areas whose resize leaves new elements unset: rows
// inflated or packed are each written before they are read, and filling
// megabytes with zeros first costs as much again.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* area = allocate_area(count * sizeof(T));
        if (area == nullptr) throw std::bad_alloc();
        return static_cast<T*>(area);
    }
    void deallocate(T* area, std::size_t count) noexcept { free_area(area, count * sizeof(T)); }
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// Bytes in such an area: a picture's rows, its compressed data.
using AreaBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

// Has the pages of a fresh area of `bytes` that one thread is about to
// fill in one call (the inflated rows) faulted in by the hook's tasks
// first, by writing a zero to each page, so that the threads share what
// the system takes to back and clear the pages: on a virtual machine whose
// host has taken unused memory back, 100 MB faulted in took 330-380 ms on
// one thread and 42-49 ms on 15. Nothing without a hook or for an area
// under 8 MiB: on a 1920 x 1080 picture's 6 MB, faulted in moments before,
// the pages cleared on other cores cost the inflating thread more in cache
// misses than it saved.
void fault_in_area(std::uint8_t* area, std::size_t bytes, const TaskHook& tasks);

}  // namespace glomph
