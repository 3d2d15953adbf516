// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a .BMP input: 1, 4 and 8 bits per pixel through the colour table,
// 24 and 32 bits per pixel directly; uncompressed (32-bit files may give
// their 8-bit red, green, blue and alpha masks as bit fields); bottom-up
// or top-down. The file is read front to back, one stored row at a time.
//
// The colour table is taken, as the console reducers take it, from right
// after the info header with all the entries its bit count allows, and its
// bytes that the file lacks are 0; rows are read from bfOffBits on, even
// where bfOffBits points into the colour table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture_stream.h"
#include "pixel_rows.h"

namespace glomph {

struct BmpInput {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bottom_first = true;  // stored row 0 is the bottom row
    std::uint16_t bit_count = 0;
    bool uses_alpha = false;  // a 32-bit file whose masks give alpha
    std::uint32_t stride = 0;
    CarriedBmpFields carried;
    PackedColourTable packed_colours{};
    // The header region as read: file header, info header, masks, colour table.
    std::array<std::uint8_t, 14 + 124 + 12 + 256 * 4> head{};
    std::vector<std::uint8_t> stored_row;  // one stored row as the file holds it
};

// Reads the header region from `stream` (which stands at the file's first
// byte) and prepares for the rows. False with the reason in `error` for a
// file that is not a bitmap glomph takes, or one larger than its limits
// (refused before anything is allocated).
bool open_bmp_input(BmpInput& bmp, PictureStream& stream, std::string& error);

// The next stored row as packed colours, `width` words.
bool read_bmp_row(BmpInput& bmp, PictureStream& stream, const PixelPlacing& placing, GunSums* row,
                  std::string& error);

// Reads and drops the next stored row.
bool skip_bmp_row(BmpInput& bmp, PictureStream& stream, std::string& error);

}  // namespace glomph
