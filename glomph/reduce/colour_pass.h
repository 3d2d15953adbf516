// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's pass over a picture of any size: rows of packed colours go
// through the core's kernels (3:2 weights 4, 2, 2, 1 over 9, or the 2:1
// average). For clipping, the averaged colour of every output pixel is
// kept (remainder dropped, not yet clipped), so that the smallest fitting
// shift can be found from them and they can then be mapped once; for the
// palette step, the block sum of every output pixel is kept instead, the
// unrounded average at the divisor's scale.
//
// Rows are grouped as the console reducers group the stored rows of a
// bottom-up bitmap: from the bottom row up, leftover rows at the top and
// leftover columns at the right dropped. The averaged colours are kept in
// that stored order (bottom output row first), which is the order in which
// the first-fit palette meets them; a top-first input fills them from the
// last group back. Work areas are sized for the picture and allocated once
// before the pass; nothing is allocated during it.
#pragma once

#include <cstdint>
#include <string>

#include "engines.h"
#include "picture_source.h"
#include "work_array.h"

struct PassSizes {
    Engine engine;
    std::uint32_t input_width;
    std::uint32_t input_height;
    std::uint32_t group_rows;     // stored rows per group: 3 or 2
    std::uint32_t column_groups;  // input column groups per row
    std::uint32_t output_width;
    std::uint32_t output_height;
    std::uint32_t used_height;  // stored rows that reach the output
};

PassSizes pass_sizes(Engine engine, std::uint32_t input_width, std::uint32_t input_height);

// An averaged colour as 0x00RRGGBB.
constexpr std::uint32_t pack_averaged(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}
constexpr RgbTriple unpack_averaged(std::uint32_t colour) {
    return RgbTriple{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                     static_cast<std::uint8_t>(colour)};
}

struct PassWork {
    WorkArray<GunSums> colours;         // the current group's rows, input_width words each
    WorkArray<GunSums> first_sums;      // output_width words
    WorkArray<GunSums> third_sums;      // output_width words (3:2 only)
    WorkArray<std::uint32_t> averaged;  // clipping: output_width x output_height, stored order
    WorkArray<GunSums> sums;            // palette step: output_width x output_height, stored order
    bool keeps_sums = false;
};

// Sizes the work areas for the picture, to keep the block sums or the
// averaged colours; false when memory runs out.
bool allocate_pass_work(PassWork& work, const PassSizes& sizes, bool keep_sums);

// Reads the picture's rows and fills work.sums or work.averaged.
bool run_colour_pass(PictureSource& source, const PassSizes& sizes, PassWork& work, std::string& error);
