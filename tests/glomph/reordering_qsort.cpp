// SPDX-License-Identifier: GPL-3.0-or-later
// A qsort for LD_PRELOAD that sorts correctly but leaves elements its
// comparison does not order (or orders both ways) in another order than
// the C library's: it reverses the array, then merge sorts it taking the
// right-hand element on a tie. When GLOMPH_QSORT_MARK names a file, the
// first call creates it, so that a test knows the program sorted through
// this one.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

using Compare = int (*)(const void*, const void*, void*);

void swap_bytes(unsigned char* a, unsigned char* b, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void merge_sort(unsigned char* base, unsigned char* scratch, std::size_t count, std::size_t size,
                Compare compare, void* context) {
    if (count < 2) return;
    const std::size_t half = count / 2;
    merge_sort(base, scratch, half, size, compare, context);
    merge_sort(base + half * size, scratch, count - half, size, compare, context);
    std::size_t left = 0, right = half, out = 0;
    while (left < half && right < count) {
        const bool take_left = compare(base + left * size, base + right * size, context) < 0;
        std::memcpy(scratch + out++ * size, base + (take_left ? left++ : right++) * size, size);
    }
    while (left < half) std::memcpy(scratch + out++ * size, base + left++ * size, size);
    while (right < count) std::memcpy(scratch + out++ * size, base + right++ * size, size);
    std::memcpy(base, scratch, count * size);
}

void mark_use() {
    static bool marked = false;
    if (marked) return;
    marked = true;
    if (const char* mark = std::getenv("GLOMPH_QSORT_MARK")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
}

void reordering_sort(void* base, std::size_t count, std::size_t size, Compare compare, void* context) {
    mark_use();
    auto* bytes = static_cast<unsigned char*>(base);
    for (std::size_t i = 0; i < count / 2; ++i)
        swap_bytes(bytes + i * size, bytes + (count - 1 - i) * size, size);
    std::vector<unsigned char> scratch(count * size);
    merge_sort(bytes, scratch.data(), count, size, compare, context);
}

int plain_compare(const void* a, const void* b, void* context) {
    return reinterpret_cast<int (*)(const void*, const void*)>(context)(a, b);
}

}  // namespace

extern "C" {

void qsort(void* base, std::size_t count, std::size_t size, int (*compare)(const void*, const void*)) {
    reordering_sort(base, count, size, plain_compare, reinterpret_cast<void*>(compare));
}

void qsort_r(void* base, std::size_t count, std::size_t size,
             int (*compare)(const void*, const void*, void*), void* context) {
    reordering_sort(base, count, size, compare, context);
}

}
