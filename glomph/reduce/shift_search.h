// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest clipping shift at which a picture's averaged colours fit in
// 256 palette entries, found from the averaged colours alone: colours equal
// after clipping at shift s stay equal at s + 1, so the number of distinct
// clipped colours never rises with the shift. The distinct colours at shift
// 0 are listed in one pass over the pixels (a set of 2^24 bits tells the
// new ones); each further shift's list is made from the one before, so the
// pixels are gone over once whatever the shift.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "large_area.h"

namespace glomph {

struct ColourSets {
    static constexpr std::size_t seen_bytes = (std::size_t{1} << 24) / 8;
    struct Free {
        void operator()(std::uint64_t* words) const { free_area(words, seen_bytes); }
    };
    // 2^24 bits, all clear between searches; a cleared area (large_area.h),
    // so that the system clears its pages as they are first touched.
    std::unique_ptr<std::uint64_t[], Free> seen;
    std::vector<std::uint32_t> current;  // the distinct colours (keys) at one shift
    std::vector<std::uint32_t> next;     // those at the shift after it
};

// Sizes the sets for the colours of `pixels` pixels (at most 2^24 of them
// distinct); false when memory runs out. Sets
// already large enough are kept as they are.
bool allocate_colour_sets(ColourSets& sets, std::size_t pixels);

// The smallest shift from 0 to 8 at which the colours (0x00RRGGBB) clip to
// at most 256 distinct colours, and that number.
struct FittingShift {
    std::int16_t shift;
    std::uint32_t colours;
};
FittingShift search_fitting_shift(std::span<const std::uint32_t> averaged, ColourSets& sets);

}  // namespace glomph
