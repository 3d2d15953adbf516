// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's pass over a picture of any size: rows of packed colours reduced
// by a ratio P:Q (the input P / Q times the output on each side, in lowest
// terms, P at most 16).
//
// The palette step's pass (the default): an input pixel is Q x Q units and
// an output pixel P x P, on a grid anchored at the top left of the picture
// as it is seen, whatever order its rows arrive in. Each output pixel's
// block sum is the sum of the input pixels it covers, each weighted by the
// units it shares with it (the product of its overlaps on each axis), so a
// whole block weighs P * P: 4, 2, 2, 1 over 9 at 3:2, the plain 2 x 2 sum at
// 2:1. The output is the input's size over P / Q rounded to the nearest
// pixel (halves up), at least one; the last column and row take in all the
// input that is left, less than a block or up to half a block more, and their
// sums are brought to the whole block's scale so that every pixel has the
// divisor P * P, rounded so that the level they round to is the level of
// their exact average. 3:2 and 2:1 sum their whole blocks with the core's
// kernels (sum_row_triple, sum_row_pair), which give the same sums.
//
// The clipping pass (--shift): rows grouped as the console reducers group
// the stored rows of a bottom-up bitmap, from the bottom row up, leftover
// rows at the top and columns at the right dropped, at 3:2 or 2:1 only; the
// averaged colour of every output pixel is kept (remainder dropped, not yet
// clipped), so that the smallest fitting shift can be found from them and
// they can then be mapped once.
//
// Both keep their output in stored order (bottom output row first), the
// order in which the console programs' first-fit palette meets them. Rows
// stream through: the pass holds the rows in flight (a group of input rows,
// two rows of sums being gathered, the column that takes in the leftover)
// besides the output. Work areas are sized for the picture and allocated
// once before the pass; nothing is allocated during it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engines.h"
#include "picture_source.h"
#include "task_hook.h"
#include "work_array.h"

namespace glomph {

// The input's side over the output's, P:Q in lowest terms (1 <= Q <= P <= 16).
struct ScaleRatio {
    std::uint32_t input = 3;   // P
    std::uint32_t output = 2;  // Q
};

constexpr bool operator==(ScaleRatio a, ScaleRatio b) {
    return a.input == b.input && a.output == b.output;
}

inline constexpr std::uint32_t largest_scale_input = 16;

// The most input pixels an output pixel's block touches on one axis.
constexpr std::uint32_t block_taps(ScaleRatio scale) {
    return (scale.input + scale.output - 2) / scale.output + 1;
}

// The divisor of every block sum: P * P (9 for 3:2, 4 for 2:1).
constexpr std::uint32_t sum_divisor(ScaleRatio scale) { return scale.input * scale.input; }

// The output's side for an input side: side * Q / P rounded to the nearest, halves up, at least 1.
constexpr std::uint32_t scaled_side(std::uint32_t side, ScaleRatio scale) {
    const std::uint64_t twice = 2 * std::uint64_t{side} * scale.output + scale.input;
    const auto scaled = static_cast<std::uint32_t>(twice / (2 * std::uint64_t{scale.input}));
    return scaled == 0 ? 1 : scaled;
}

// The core's engine whose kernels sum the whole blocks at this ratio: 3:2
// and 2:1 have one, the other ratios none (the general kernel).
constexpr std::optional<Engine> engine_of(ScaleRatio scale) {
    if (scale == ScaleRatio{3, 2}) return Engine::three_to_two;
    if (scale == ScaleRatio{2, 1}) return Engine::two_to_one;
    return std::nullopt;
}

struct PassSizes {
    ScaleRatio scale;
    bool cropped = false;  // the clipping pass: whole blocks only, as the console reducers
    // The core's kernels for the whole blocks, chosen once from the scale
    // (engine_of; the clipping pass always has one); none: the general kernel.
    std::optional<Engine> engine;
    std::uint32_t input_width = 0;
    std::uint32_t input_height = 0;
    // group_rows: input rows read at once, the engine's 3 or 2, else 1;
    // column_groups: the engine's whole blocks across a row; the output's
    // size; used_height: cropped, the stored rows that reach the output,
    // else every row.
    BlockSizes blocks{1, 0, 0, 0, 0};
};

// The sizes of the pass; `cropped` for the clipping pass, whose scale is 3:2 or 2:1.
PassSizes pass_sizes(ScaleRatio scale, bool cropped, std::uint32_t input_width,
                     std::uint32_t input_height);

// An averaged colour as 0x00RRGGBB.
constexpr std::uint32_t pack_averaged(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}
constexpr RgbTriple unpack_averaged(std::uint32_t colour) {
    return RgbTriple{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                     static_cast<std::uint8_t>(colour)};
}

struct PassWork {
    WorkArray<GunSums> colours;         // the rows read at once, input_width words each (and more below)
    WorkArray<GunSums> first_sums;      // clipping: output_width words
    WorkArray<GunSums> third_sums;      // clipping: output_width words (3:2 only)
    WorkArray<std::uint32_t> averaged;  // clipping: output_width x output_height, stored order
    // Palette step: each output column's first input column and the units
    // it shares with each of the block_taps input columns from there (rows
    // are held with block_taps words of zeros after them, for the last).
    WorkArray<std::uint32_t> cell_first_column;
    WorkArray<std::uint8_t> cell_units;
    WorkArray<GunSums> across;           // one input row summed across: output_width + 1 words
    WorkArray<GunSums> gathered;         // two output rows being gathered, output_width + 1 words each
    WorkArray<GunSums> leftover_column;  // the input right of the last column's block, per row
    WorkArray<GunSums> leftover_row;     // the input below the last row's block, per column
    WorkArray<GunSums> sums;             // palette step: output_width x output_height, stored order
    // Rows at hand (rows_at_hand): each band's rows in flight, lane_words each.
    WorkArray<GunSums> lanes;
};

// Rows at hand: the palette step's pass in bands of at least
// `least_band_blocks` superblocks (P input rows, Q output rows), at most
// most_pass_tasks of them; the words of a band's lane; and the bands of
// the picture (at most `most`).
inline constexpr std::size_t least_band_blocks = 4;
inline constexpr std::size_t most_pass_tasks = 32;
std::size_t lane_words(const PassSizes& sizes);
std::size_t pass_bands(const PassSizes& sizes, std::size_t most);

// Sizes the work areas for the picture; false when memory runs out.
bool allocate_pass_work(PassWork& work, const PassSizes& sizes);

// The bytes allocate_pass_work allocates for the rows in flight and the
// tables of the pass (not the output's sums or averaged colours).
std::uint64_t pass_row_bytes(const PassSizes& sizes);

// Reads the picture's rows and fills work.sums (palette step) or
// work.averaged (cropped). A top-first picture whose rows are at hand
// (rows_at_hand) is passed in bands through `tasks`, with the sums of one
// pass: each band's cells are its own.
bool run_colour_pass(PictureSource& source, const PassSizes& sizes, PassWork& work,
                     const TaskHook& tasks, std::string& error);

}  // namespace glomph
