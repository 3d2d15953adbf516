// SPDX-License-Identifier: GPL-3.0-or-later
// The distinct rounded colours of a picture and the number of pixels of
// each. A pixel's colour is its block sum divided by the kernel's divisor
// and rounded to the nearest level. The colours are marked in a set of
// 2^24 bits; a running count of the bits set before each 64-bit word then
// numbers them densely in colour order (0x00RRGGBB), so that a colour's
// number is found in constant time and the tables indexed by it hold one
// element per distinct colour. A picture whose transparency is kept has
// colours of 32 bits (its transparency level in the top byte, 0 when
// opaque); its distinct colours are sorted instead, and found by a binary
// search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "engines.h"
#include "shift_search.h"
#include "task_hook.h"
#include "work_array.h"

namespace glomph {

// A block sum over `divisor` (P * P) rounded to the nearest level, as
// 0xTTRRGGBB: TT the transparency (255 - alpha; 0 when opaque), the guns
// premultiplied by the alpha.
constexpr std::uint32_t rounded_colour(GunSums sum, std::uint16_t divisor) {
    const auto lane = [&](unsigned shift) {
        return (static_cast<std::uint32_t>((sum >> shift) & 0xFFFF) + divisor / 2) / divisor;
    };
    return (lane(48) << 24) | (lane(0) << 16) | (lane(16) << 8) | lane(32);
}

// The bits set in a word. Without the processor's instruction the
// compiler's builtin is a call into its library, per pixel; these shifts
// and one multiply are inline.
inline unsigned bits_set(std::uint64_t word) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
    return static_cast<unsigned>(__builtin_popcountll(word));
#else
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((word * 0x0101010101010101u) >> 56);
#endif
}

// rounded_colour with the divisions as multiplications, for the loops
// over every run of sums: floor(n * (floor(2^40 / d) + 1) / 2^40) is
// floor(n / d) for every n below 2^17 and d below 2^16 (the error of the
// multiplier, under d / 2^40 a unit of n, stays below 1 / d), and a
// kernel's lane with half the divisor added is below 2^17.
class SumRounding {
public:
    explicit constexpr SumRounding(std::uint16_t divisor)
        : multiplier_((std::uint64_t{1} << 40) / divisor + 1), divisor_(divisor) {}
    // floor(n / divisor), for n below 2^17.
    constexpr std::uint32_t quotient(std::uint32_t n) const {
        return static_cast<std::uint32_t>(n * multiplier_ >> 40);
    }
    constexpr std::uint32_t level(std::uint32_t lane) const { return quotient(lane + divisor_ / 2u); }
    constexpr std::uint32_t colour(GunSums sum) const {
        const auto lane = [&](unsigned shift) { return level(static_cast<std::uint32_t>((sum >> shift) & 0xFFFF)); };
        return (lane(48) << 24) | (lane(0) << 16) | (lane(16) << 8) | lane(32);
    }
    constexpr std::uint16_t divisor() const { return divisor_; }

private:
    std::uint64_t multiplier_;
    std::uint16_t divisor_;
};

struct ColourHistogram {
    WorkArray<std::uint32_t> word_ranks;  // 2^18: colours set before each word of the set that holds one
    WorkArray<std::uint64_t> words_used;  // 2^12: which words of the set hold a colour
    WorkArray<std::uint32_t> colours;     // the distinct colours in colour order
    WorkArray<std::uint32_t> counts;      // pixels of each
    std::uint32_t distinct = 0;
    bool sorted = false;  // colours with transparency: sorted, not in the set
};

// The number of a colour the histogram holds, given the set it was built
// with.
inline std::uint32_t colour_number(const ColourHistogram& histogram, const std::uint64_t* seen,
                                   std::uint32_t colour) {
    if (histogram.sorted) {
        const std::uint32_t* colours = histogram.colours.data();
        return static_cast<std::uint32_t>(
            std::lower_bound(colours, colours + histogram.distinct, colour) - colours);
    }
    const std::uint64_t below = seen[colour / 64] & ((std::uint64_t{1} << (colour % 64)) - 1);
    return histogram.word_ranks.data()[colour / 64] +
           bits_set(below);
}

// Starts loading what colour_number reads for the colour (its word of the
// set and that word's rank), for a loop that asks for it a few colours
// later: over a photograph's or noise's colours each is a cache miss. Of
// a histogram in the set (not sorted).
inline void fetch_colour_number(const ColourHistogram& histogram, const std::uint64_t* seen,
                                std::uint32_t colour) {
    __builtin_prefetch(seen + colour / 64);
    __builtin_prefetch(histogram.word_ranks.data() + colour / 64);
}

// How many sums ahead the loops over sums fetch a colour's number, and
// twice that the words it is read from; from how many colours on (below,
// the words in use stay in the cache and fetching is work for nothing).
inline constexpr std::size_t fetch_lead = 8;
inline constexpr std::uint32_t fetch_from = 1 << 16;

// Whether loops over the histogram's colours fetch their words ahead.
inline bool fetches_ahead(const ColourHistogram& histogram) {
    return !histogram.sorted && histogram.distinct >= fetch_from;
}

// For a loop at sum `i` of `sums`: starts loading the words that number
// the colour 2 * fetch_lead sums on, and the element of `per_colour` (the
// counts, the mapping's slots) of the colour fetch_lead sums on.
template <typename T>
void fetch_ahead(const ColourHistogram& histogram, const std::uint64_t* seen, const SumRounding& rounding,
                 std::span<const GunSums> sums, std::size_t i, const T* per_colour) {
    if (i + 2 * fetch_lead < sums.size())
        fetch_colour_number(histogram, seen, rounding.colour(sums[i + 2 * fetch_lead]));
    if (i + fetch_lead < sums.size())
        __builtin_prefetch(per_colour + colour_number(histogram, seen, rounding.colour(sums[i + fetch_lead])));
}

// Whether the colour is one of the histogram's.
inline bool holds_colour(const ColourHistogram& histogram, const std::uint64_t* seen,
                         std::uint32_t colour) {
    if (histogram.sorted) {
        const std::uint32_t n = colour_number(histogram, seen, colour);
        return n < histogram.distinct && histogram.colours.data()[n] == colour;
    }
    return colour < (std::uint32_t{1} << 24) && (seen[colour / 64] >> (colour % 64) & 1) != 0;
}

// Counts the rounded colours of the sums, in pieces through `tasks`. The
// set of `sets` is left holding them, for colour_number, until
// clear_histogram_set. False with the reason in `error` when memory runs
// out or the hook returned before running every task.
bool count_rounded_colours(std::span<const GunSums> sums, std::uint16_t divisor, const TaskHook& tasks,
                           ColourSets& sets, ColourHistogram& histogram, std::string& error);

// Clears the histogram's colours from the set, leaving it all clear.
void clear_histogram_set(const ColourHistogram& histogram, ColourSets& sets);

}  // namespace glomph
