// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of pixels a caller holds in memory (a library's caller, not a file):
// grey, red-green-blue or red-green-blue-alpha (straight alpha), 8 bits a
// channel, top row first, `stride` bytes from the start of one row to the
// start of the next. They are read in place, a row at a time, as a file's
// rows are; transparent pixels are put on the background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pixel_rows.h"

namespace glomph {

enum class PixelLayout : int { grey = 1, rgb = 3, rgba = 4 };

struct RawInput {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    PixelLayout layout = PixelLayout::rgb;
    std::uint32_t next_row = 0;
};

// Checks the rows as described: within the size limits, with pixels, and a
// stride that holds a row. False with the reason in `error`.
bool open_raw_input(const RawInput& raw, std::string& error);

// The next row, top row first, as packed colours (`width` words).
void read_raw_row(RawInput& raw, const PixelPlacing& placing, GunSums* row);

// Row `y` as packed colours; the rows may be read in any order, on several threads at once.
void raw_row_at(const RawInput& raw, const PixelPlacing& placing, std::uint32_t y, GunSums* row);

}  // namespace glomph
