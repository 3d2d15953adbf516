// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a reduced picture as a palette PNG: PLTE holds only the entries
// in use, and the bit depth is the smallest of 1, 2, 4 and 8 that holds
// them. Rows go top row first. The chunks are written here and the picture
// data deflated in one call by libdeflate, at the level and with the
// trials that the effort asks for (png_effort_*); the pixels are the same
// at every effort.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reduction.h"

// --effort: 1 fastest, 3 smallest. Measured on screen shots (the README):
//   1  deflate level 6, rows unfiltered
//   2  deflate level 9, rows unfiltered (the default)
//   3  deflate level 12, and the rows also filtered row by row with the
//      palette sorted darkest first (but for --shift N, whose palette
//      keeps the order of first appearance); the smaller is written
inline constexpr int png_effort_least = 1;
inline constexpr int png_effort_default = 2;
inline constexpr int png_effort_most = 3;

// The level compressed chunks (iCCP, zTXt, iTXt) are deflated at.
inline constexpr int png_chunk_level = 9;

// The bit depth for a palette of `colours` entries.
constexpr std::uint8_t png_bit_depth(std::uint32_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

struct PngMetadata;

// Writes the picture to `output`, with the chunks in `kept` when given, and
// closes the stream. False with the reason in `error`. The picture has at
// least one row and one column.
bool write_png_output(std::FILE* output, const ReducedPicture& picture, std::string& error,
                      const PngMetadata* kept = nullptr, int effort = png_effort_default);

// The memory the writer takes at `effort` for a picture of `width` x
// `height` output pixels of at most `colours` colours, beside the picture:
// its filtered rows, its deflated data, the compressor's state.
std::uint64_t png_writer_need(std::uint32_t width, std::uint32_t height, std::uint32_t colours,
                              int effort);

// `size` bytes as a zlib stream at libdeflate's `level`; throws
// std::bad_alloc when memory runs out.
std::vector<std::uint8_t> png_zlib_stream(const std::uint8_t* data, std::size_t size, int level);
