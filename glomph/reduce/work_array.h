// SPDX-License-Identifier: GPL-3.0-or-later
// A work area sized per picture: allocated when a picture needs more than
// it holds, kept for the next picture otherwise, and never filled with
// zeros, since every pass writes each element before it reads it (filling
// megabytes that are about to be overwritten costs as much as the writing).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace glomph {

template <typename T>
class WorkArray {
    static_assert(std::is_trivially_default_constructible_v<T>);

public:
    // Sizes the area for `count` elements, whose values are unspecified;
    // false when memory runs out.
    bool resize(std::size_t count) {
        if (count > capacity_) {
            storage_.reset(new (std::nothrow) T[count]);
            capacity_ = storage_ ? count : 0;
            if (!storage_) {
                size_ = 0;
                return false;
            }
        }
        size_ = count;
        return true;
    }
    T* data() { return storage_.get(); }
    const T* data() const { return storage_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<T[]> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace glomph
