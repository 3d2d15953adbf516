// SPDX-License-Identifier: GPL-3.0-or-later
// Counting distinct clipped colours shift by shift.
#include "shift_search.h"

#include <algorithm>
#include <new>

#include "colour_mapping.h"

namespace glomph {

namespace {

// Adds the key to the set; true when it was not in it.
bool insert(std::uint64_t* seen, std::uint32_t key) {
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    std::uint64_t& word = seen[key / 64];
    const bool added = (word & bit) == 0;
    word |= bit;
    return added;
}

// Clears the keys of the list from the set, leaving it all clear.
void clear(std::uint64_t* seen, const std::vector<std::uint32_t>& keys) {
    for (std::uint32_t key : keys) seen[key / 64] = 0;
}

}  // namespace

bool allocate_colour_sets(ColourSets& sets, std::size_t pixels) {
    try {
        if (!sets.seen) {
            sets.seen.reset(static_cast<std::uint64_t*>(allocate_area(ColourSets::seen_bytes, true)));
            if (!sets.seen) return false;
        }
        // However many pixels, no more than 2^24 colours are distinct.
        const std::size_t colours = std::min(pixels, std::size_t{1} << 24);
        sets.current.reserve(colours);
        sets.next.reserve(colours);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

FittingShift search_fitting_shift(std::span<const std::uint32_t> averaged, ColourSets& sets) {
    std::uint64_t* seen = sets.seen.get();
    std::vector<std::uint32_t>& current = sets.current;
    std::vector<std::uint32_t>& next = sets.next;
    current.clear();
    // A key at shift s holds the top 8 - s bits of red, green and blue.
    std::uint32_t previous = ~std::uint32_t{0};
    for (std::uint32_t colour : averaged) {
        if (colour != previous && insert(seen, colour)) current.push_back(colour);
        previous = colour;
    }
    clear(seen, current);
    std::int16_t shift = 0;
    // Shift 5 leaves 512 possible colours, 6 only 64, so the search ends by 6.
    while (current.size() > palette_size) {
        const unsigned bits = 8 - static_cast<unsigned>(shift);
        const std::uint32_t mask = (1u << bits) - 1;
        const unsigned narrower = bits - 1;
        next.clear();
        for (std::uint32_t key : current) {
            const std::uint32_t red = (key >> (2 * bits)) >> 1;
            const std::uint32_t green = ((key >> bits) & mask) >> 1;
            const std::uint32_t blue = (key & mask) >> 1;
            const std::uint32_t narrowed = (red << (2 * narrower)) | (green << narrower) | blue;
            if (insert(seen, narrowed)) next.push_back(narrowed);
        }
        clear(seen, next);
        current.swap(next);
        ++shift;
    }
    return FittingShift{shift, static_cast<std::uint32_t>(current.size())};
}

}  // namespace glomph
