// SPDX-License-Identifier: GPL-3.0-or-later
// A work area sized per picture: allocated when a picture needs more than
// it holds, kept for the next picture otherwise, and never filled with
// zeros, since every pass writes each element before it reads it (filling
// megabytes that are about to be overwritten costs as much as the writing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "large_area.h"

namespace glomph {

template <typename T>
class WorkArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Sizes the area for `count` elements, whose values are unspecified;
    // false when memory runs out.
    bool resize(std::size_t count) {
        if (count > capacity_) {
            storage_.reset();
            capacity_ = 0;
            size_ = 0;
            if (count > SIZE_MAX / sizeof(T)) return false;
            storage_ = std::unique_ptr<T, AreaFree>(static_cast<T*>(allocate_area(count * sizeof(T))),
                                                    AreaFree{count * sizeof(T)});
            if (!storage_) return false;
            capacity_ = count;
        }
        size_ = count;
        return true;
    }
    T* data() { return storage_.get(); }
    const T* data() const { return storage_.get(); }
    std::size_t size() const { return size_; }

private:
    struct AreaFree {
        std::size_t bytes = 0;
        void operator()(T* area) const { free_area(area, bytes); }
    };
    std::unique_ptr<T, AreaFree> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace glomph
