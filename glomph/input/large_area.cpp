// SPDX-License-Identifier: GPL-3.0-or-later
// Work areas, the large ones on huge pages where the system offers them.
#include "large_area.h"

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under AddressSanitizer every area comes from the heap, where it checks
// each access.
#if defined(__SANITIZE_ADDRESS__)
#define GLOMPH_HEAP_AREAS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLOMPH_HEAP_AREAS 1
#endif
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(GLOMPH_HEAP_AREAS)
#define GLOMPH_MAPPED_AREAS 1
#endif

namespace glomph {

namespace {

#if defined(GLOMPH_MAPPED_AREAS)
constexpr std::size_t huge_page = std::size_t{2} << 20;

constexpr std::size_t mapped_size(std::size_t bytes) {
    return (bytes + huge_page - 1) / huge_page * huge_page;
}

bool mapped_on_its_own(std::size_t bytes) { return bytes >= large_area_bytes; }
#endif

}  // namespace

void* allocate_area(std::size_t bytes, bool cleared) noexcept {
    if (bytes == 0) bytes = 1;
#if defined(GLOMPH_MAPPED_AREAS)
    if (mapped_on_its_own(bytes)) {
        const std::size_t size = mapped_size(bytes);
        if (size < bytes || size + huge_page < size) return nullptr;
        // A page more than the area, so that it can start on a boundary;
        // what lies before and after it is given back at once.
        void* mapped =
            mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
        if (aligned != start) munmap(mapped, aligned - start);
        const std::uintptr_t end = start + size + huge_page;
        if (end != aligned + size)
            munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        // Advice only: without huge pages the area is as good, if slower to
        // fill. A fresh mapping reads as zeros.
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    void* area = ::operator new(bytes, std::nothrow);
    if (area != nullptr && cleared) std::memset(area, 0, bytes);
    return area;
}

void free_area(void* area, std::size_t bytes) noexcept {
    if (area == nullptr) return;
    if (bytes == 0) bytes = 1;
#if defined(GLOMPH_MAPPED_AREAS)
    if (mapped_on_its_own(bytes)) {
        munmap(area, mapped_size(bytes));
        return;
    }
#endif
    ::operator delete(area);
}

void fault_in_area(std::uint8_t* area, std::size_t bytes, const TaskHook& tasks) {
    constexpr std::size_t least = std::size_t{4} << 20;  // a task's share at least
    if (tasks.run == nullptr || bytes < 2 * least) return;
    constexpr std::size_t page = 4096;
    const std::size_t pieces = task_count(bytes, least, most_tasks);
    // A hook that breaks its promise leaves pages to be faulted in later.
    run_tasks(tasks, pieces, [&](std::size_t i) {
        const std::size_t end = piece_start(bytes, pieces, i + 1);
        for (std::size_t at = piece_start(bytes, pieces, i); at < end; at += page) area[at] = 0;
    });
}

}  // namespace glomph
