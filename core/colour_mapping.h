// SPDX-License-Identifier: GPL-3.0-or-later
// The run state shared by both reduction engines: the input's colours, the
// output palette built first-fit, the input histogram, colour clipping and
// the overflow flag; and map_colour, which gives every averaged colour its
// output index.
//
// Indices are handed out in the order in which clipped colours are first met
// (output rows in the order written, columns from 0 upwards), so the same
// input and shift always give the same palette and the same bytes. The
// search is the first-fit scan of the 256 entries; a fixed-size hash index
// over the entries in use only makes it faster and gives the same indices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bmp_format.h"
#include "rgb_triple.h"

namespace glomph {

inline constexpr std::uint16_t palette_size = 256;

// The output palette under construction. Entries 0 .. n-1 are in use (count
// not 0) and hold distinct colours; entries n .. 255 are free and black.
struct OutputPalette {
    std::array<RgbTriple, palette_size> colours;
    std::array<std::uint32_t, palette_size> counts;
};

// Open-addressed index from a clipped colour to its palette entry. A slot
// holds the colour's 24 bits plus `slot_used`, and the entry number.
struct PaletteIndex {
    static constexpr std::uint32_t slot_count = 1024;  // 4 x the entries: short probes
    static constexpr std::uint32_t slot_used = 1u << 24;
    std::array<std::uint32_t, slot_count> keys;
    std::array<std::uint8_t, slot_count> entries;
    std::uint16_t entries_in_use;  // n: the first free entry
    std::uint32_t last_key;        // the colour mapped last (0: none), for runs of one colour
    std::uint8_t last_entry;
};

struct ReductionState {
    std::array<RgbTriple, palette_size> InputColourTable;
    OutputPalette output_palette;
    std::array<std::uint32_t, palette_size> InputHistogram;
    std::int16_t clip_shift;         // 0 = no clipping; below 0 acts as 0; 8 and up clears every gun
    std::uint16_t palette_overflow;  // raised when a colour found no entry
    PaletteIndex palette_index;
};

// Resets the state for a run from the input's header block: the colour table
// from its 256 entries, an empty palette, a zero histogram, the flag cleared.
// clip_shift is left as it is.
void prepare_state(ReductionState& state, const BmpHeaderBlock& block);

constexpr RgbTriple clip_colour(RgbTriple colour, std::int16_t clip_shift) {
    if (clip_shift <= 0) return colour;
    if (clip_shift >= 8) return RgbTriple{0, 0, 0};
    const auto mask = static_cast<std::uint8_t>(0xFFu << clip_shift);
    return RgbTriple{static_cast<std::uint8_t>(colour.red & mask),
                     static_cast<std::uint8_t>(colour.green & mask),
                     static_cast<std::uint8_t>(colour.blue & mask)};
}

// The 24 colour bits as the index keys them, with the in-use bit.
constexpr std::uint32_t palette_key(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue |
           PaletteIndex::slot_used;
}

// map_colour for a clipped colour other than the one mapped last.
std::optional<std::uint8_t> map_other_colour(ReductionState& state, RgbTriple clipped);

// Clips the colour and gives the index of the first palette entry that is
// free or holds the same clipped colour; no index (and palette_overflow
// raised) when all 256 are in use and none matches.
inline std::optional<std::uint8_t> map_colour(ReductionState& state, RgbTriple averaged) {
    const RgbTriple clipped = clip_colour(averaged, state.clip_shift);
    PaletteIndex& index = state.palette_index;
    if (palette_key(clipped) == index.last_key) {
        ++state.output_palette.counts[index.last_entry];
        return index.last_entry;
    }
    return map_other_colour(state, clipped);
}

// Distinct input indices (not colours) met in the rows fetched.
std::uint32_t count_input_colours(const ReductionState& state);

// The palette's entries in use (count not 0).
std::uint32_t count_output_colours(const OutputPalette& palette);
std::uint32_t count_output_colours(const ReductionState& state);

void count_row(ReductionState& state, const std::uint8_t* row, std::uint16_t width);

}  // namespace glomph
