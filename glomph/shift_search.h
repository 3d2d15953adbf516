// The smallest clipping shift at which a picture's averaged colours fit in
// 256 palette entries, found from the averaged colours alone: colours equal
// after clipping at shift s stay equal at s + 1, so the number of distinct
// clipped colours never rises with the shift. The distinct colours are held
// as a set of 2^24 bits; each shift's set is made from the one before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::int16_t largest_shift = 8;

struct ColourSets {
    std::vector<std::uint64_t> wide;    // 2^24 bits: the colours at shift 0, later at shifts 2, 4, 6
    std::vector<std::uint64_t> narrow;  // 2^21 bits: the colours at shifts 1, 3, 5, 7
};

// Sizes the sets; false when memory runs out.
bool allocate_colour_sets(ColourSets& sets);

// The smallest shift from 0 to 8 at which the colours (0x00RRGGBB) clip to
// at most 256 distinct colours, and that number.
struct FittingShift {
    std::int16_t shift;
    std::uint32_t colours;
};
FittingShift smallest_fitting_shift(std::span<const std::uint32_t> averaged, ColourSets& sets);
