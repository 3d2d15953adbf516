// SPDX-License-Identifier: GPL-3.0-or-later
// What the PNG decoder and the writer share of the format: a chunk is its
// data's length (4 bytes, most significant first), its type (4 letters),
// the data, and the CRC-32 of the type and data; the Paeth predictor of
// row filter type 4. And the writer's bit depths and efforts, with the
// memory they take, which the memory need counts before the writer runs.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bitmap_rows.h"

namespace glomph {

inline std::uint32_t png_u32_at(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

inline void append_png_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends a chunk of `type` with its length and CRC to `file`.
inline void append_png_chunk(std::vector<std::uint8_t>& file, const char type[4],
                             const std::uint8_t* data, std::size_t size) {
    append_png_u32(file, static_cast<std::uint32_t>(size));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    if (size != 0) file.insert(file.end(), data, data + size);
    append_png_u32(file, static_cast<std::uint32_t>(libdeflate_crc32(0, file.data() + start, size + 4)));
}

// Of the byte to the left, the one above and the one above-left, the one
// nearest to left + above - above-left, ties going to them in that order.
inline std::uint8_t png_paeth(int left, int up, int up_left) {
    const int p = left + up - up_left;
    const int to_left = std::abs(p - left), to_up = std::abs(p - up), to_up_left = std::abs(p - up_left);
    if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(to_up <= to_up_left ? up : up_left);
}

// The bit depth for a palette of `colours` entries.
constexpr std::uint8_t png_bit_depth(std::uint32_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// --effort: 1 fastest, 3 smallest. Measured on screen shots (the README):
//   1  deflate level 6, rows unfiltered
//   2  deflate level 9, rows unfiltered (the default)
//   3  deflate level 12, and the rows also filtered row by row with the
//      palette sorted darkest first (but for --shift N, whose palette
//      keeps the order of first appearance); the smaller is written
inline constexpr int png_effort_least = 1;
inline constexpr int png_effort_default = 2;
inline constexpr int png_effort_most = 3;

struct PngEffortPlan {
    int level;         // libdeflate's
    bool try_filters;  // also the rows filtered, the palette sorted by luma
};

constexpr PngEffortPlan png_effort_plan(int effort) {
    return effort == 1   ? PngEffortPlan{6, false}
           : effort == 3 ? PngEffortPlan{12, true}
                         : PngEffortPlan{9, false};
}

// The memory the writer takes at `effort` for a picture of `width` x
// `height` output pixels of at most `colours` colours, beside the picture:
// its filtered rows, its deflated data (a trial's too at effort 3) and the
// compressor's state (9 MiB at level 10 and up, 0.7 MiB below).
inline std::uint64_t png_writer_need(std::uint32_t width, std::uint32_t height, std::uint32_t colours,
                                     int effort) {
    const std::uint64_t rows = (1 + packed_row_size(width, png_bit_depth(colours))) * height;
    const std::uint64_t deflated = libdeflate_zlib_compress_bound(nullptr, rows);
    const PngEffortPlan plan = png_effort_plan(effort);
    return rows + deflated + (plan.try_filters ? deflated : 0) +
           (plan.level >= 10 ? 10u << 20 : 1u << 20);
}

}  // namespace glomph
