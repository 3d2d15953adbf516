// SPDX-License-Identifier: GPL-3.0-or-later
// Colour clipping, the first-fit output palette and the colour counts.
#include "colour_mapping.h"

#include <algorithm>

namespace glomph {

namespace {

// Fibonacci hashing of the 24 colour bits onto the 1024 slots.
std::uint32_t first_slot(std::uint32_t key) { return (key * 2654435769u) >> 22; }

}  // namespace

void prepare_state(ReductionState& state, const BmpHeaderBlock& block) {
    for (std::size_t i = 0; i < palette_size; ++i) {
        const RGBQUAD& quad = block.info.bmiColors[i];
        state.InputColourTable[i] = RgbTriple{quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
    }
    state.output_palette.colours.fill(RgbTriple{0, 0, 0});
    state.output_palette.counts.fill(0);
    state.InputHistogram.fill(0);
    state.palette_overflow = 0;
    state.palette_index.keys.fill(0);
    state.palette_index.entries_in_use = 0;
    state.palette_index.last_key = 0;
    state.palette_index.last_entry = 0;
}

// Entries are claimed in index order and never given back, so the first
// entry that is free or equal is the equal entry if there is one, else
// entry n: the index finds the equal entry without scanning.
std::optional<std::uint8_t> map_other_colour(ReductionState& state, RgbTriple clipped) {
    const std::uint32_t key = palette_key(clipped);
    PaletteIndex& index = state.palette_index;
    std::uint32_t slot = first_slot(key);
    while (index.keys[slot] != 0) {
        if (index.keys[slot] == key) {
            const std::uint8_t entry = index.entries[slot];
            ++state.output_palette.counts[entry];
            index.last_key = key;
            index.last_entry = entry;
            return entry;
        }
        slot = (slot + 1) & (PaletteIndex::slot_count - 1);
    }
    if (index.entries_in_use == palette_size) {
        state.palette_overflow = 1;
        return std::nullopt;
    }
    const auto entry = static_cast<std::uint8_t>(index.entries_in_use++);
    index.keys[slot] = key;
    index.entries[slot] = entry;
    state.output_palette.colours[entry] = clipped;
    state.output_palette.counts[entry] = 1;
    index.last_key = key;
    index.last_entry = entry;
    return entry;
}

std::uint32_t count_input_colours(const ReductionState& state) {
    return static_cast<std::uint32_t>(std::count_if(state.InputHistogram.begin(),
                                                    state.InputHistogram.end(),
                                                    [](std::uint32_t n) { return n != 0; }));
}

std::uint32_t count_output_colours(const OutputPalette& palette) {
    const auto& counts = palette.counts;
    return static_cast<std::uint32_t>(
        std::count_if(counts.begin(), counts.end(), [](std::uint32_t n) { return n != 0; }));
}

std::uint32_t count_output_colours(const ReductionState& state) {
    return count_output_colours(state.output_palette);
}

void count_row(ReductionState& state, const std::uint8_t* row, std::uint16_t width) {
    for (std::uint16_t i = 0; i < width; ++i) ++state.InputHistogram[row[i]];
}

}  // namespace glomph
