// Counting distinct clipped colours shift by shift.
#include "shift_search.h"

#include <algorithm>
#include <bit>
#include <new>

#include "colour_mapping.h"

namespace {

// Finds how many low bits must be dropped from red, green and blue before the distinct colours fit
// the palette. Each possible colour is one bit in a bitmap, so duplicates merge by themselves and
// counting is a popcount. smallest_fitting_shift marks the input colours at full depth, then
// derives each coarser bitmap from the previous one, without going back to the input, and swaps
// between the two buffers of ColourSets. allocate_colour_sets must have succeeded first, since the
// bitmaps are indexed without a size check.
constexpr std::size_t words_for_bits(unsigned gun_bits) { return (std::size_t{1} << (3 * gun_bits)) / 64; }

std::uint32_t count_set(std::span<const std::uint64_t> set) {
    std::uint32_t count = 0;
    for (std::uint64_t word : set) count += static_cast<std::uint32_t>(std::popcount(word));
    return count;
}

// From the set of colours whose guns keep `bits` bits each (key red, green,
// blue from the top) to the set with one bit fewer per gun.
void drop_lowest_gun_bit(std::span<const std::uint64_t> from, unsigned bits, std::span<std::uint64_t> to) {
    std::fill(to.begin(), to.end(), 0);
    const std::uint32_t mask = (1u << bits) - 1;
    const unsigned narrower = bits - 1;
    for (std::size_t w = 0; w < from.size(); ++w) {
        // Clearing the lowest set bit each round visits just the colours present, so sparse words
        // cost little.
        for (std::uint64_t word = from[w]; word != 0; word &= word - 1) {
            const auto key = static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(word)));
            const std::uint32_t red = (key >> (2 * bits)) >> 1;
            const std::uint32_t green = ((key >> bits) & mask) >> 1;
            const std::uint32_t blue = (key & mask) >> 1;
            // With bits = 8, key 0xFF8001 has guns FF, 80, 01, which become 7F, 40, 00 and pack
            // into 21 bits as 0x1FE000; 0xFF8000 lands on the same bit.
            const std::uint32_t next = (red << (2 * narrower)) | (green << narrower) | blue;
            to[next / 64] |= std::uint64_t{1} << (next % 64);
        }
    }
}

}  // namespace

bool allocate_colour_sets(ColourSets& sets) {
    try {
        sets.wide.resize(words_for_bits(8));
        sets.narrow.resize(words_for_bits(7));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

FittingShift smallest_fitting_shift(std::span<const std::uint32_t> averaged, ColourSets& sets) {
    std::span<std::uint64_t> current(sets.wide);
    std::fill(current.begin(), current.end(), 0);
    // A colour must be below 2^24: the top byte has to be zero, or the index passes the end of the
    // set.
    for (std::uint32_t colour : averaged) current[colour / 64] |= std::uint64_t{1} << (colour % 64);
    std::uint32_t count = count_set(current);
    std::int16_t shift = 0;
    // Shift 5 leaves 512 possible colours, 6 only 64, so the search ends by 6.
    while (count > palette_size) {
        const unsigned bits = 8 - static_cast<unsigned>(shift);
        std::span<std::uint64_t> next = (shift % 2 == 0) ? std::span<std::uint64_t>(sets.narrow)
                                                         : std::span<std::uint64_t>(sets.wide);
        // Cut to the words this depth uses, because the buffer still holds bits of an earlier
        // shift beyond them and count_set would count those too.
        next = next.first(words_for_bits(bits - 1) == 0 ? 1 : words_for_bits(bits - 1));
        drop_lowest_gun_bit(current, bits, next);
        current = next;
        ++shift;
        count = count_set(current);
    }
    return FittingShift{shift, count};
}
