// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a reduced picture as a palette PNG through libspng: PLTE holds
// only the entries in use, and the bit depth is the smallest of 1, 2, 4
// and 8 that holds them. Rows go top row first, unfiltered.
#pragma once

#include <cstdint>
#include <string>

#include "byte_writer.h"
#include "reduction.h"

inline constexpr int png_compression_level = 7;

// The bit depth for a palette of `colours` entries.
constexpr std::uint8_t png_bit_depth(std::uint32_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

struct PngMetadata;

// Why a picture that reduces to no row or no column has no PNG output:
// "too small for a PNG output: 3:2 needs at least 3 x 3 pixels".
std::string png_too_small_message(Engine engine);

// Writes the picture to `output`, with the chunks in `kept` when given; it
// neither flushes nor closes it. False with the reason in `error`. The
// picture has at least one row and one column.
bool write_png_output(const ByteWriter& output, const ReducedPicture& picture, std::string& error,
                      const PngMetadata* kept = nullptr);
