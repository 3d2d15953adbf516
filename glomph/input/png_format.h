// SPDX-License-Identifier: GPL-3.0-or-later
// What the PNG decoder and the writer share of the format: a chunk is its
// data's length (4 bytes, most significant first), its type (4 letters),
// the data, and the CRC-32 of the type and data; the Paeth predictor of
// row filter type 4. And the writer's bit depths, efforts and the pieces
// its rows are deflated in, with the memory they take, which the memory
// need counts before the writer runs.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bitmap_rows.h"
#include "task_hook.h"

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

// The fewest bytes of rows a piece deflated on its own holds; rows under
// twice this (1 MiB: a 1280 x 800 output's at 8 bits a pixel) are
// deflated in one call, so that what pieces cost in bytes falls on big
// pictures only.
inline constexpr std::size_t deflate_piece_least = std::size_t{512} << 10;
// A compressor's state below level 10 (libdeflate's, measured), and from
// level 10 on, where the pieces are deflated by one task.
inline constexpr std::uint64_t deflate_compressor_bytes = std::uint64_t{680} << 10;
inline constexpr std::uint64_t deflate_big_compressor_bytes = std::uint64_t{9} << 20;
inline constexpr int deflate_big_level = 10;

// The pieces `rows` rows of `row_bytes` each are deflated in: whole rows,
// by the size alone.
constexpr std::size_t deflate_piece_count(std::uint64_t rows, std::uint64_t row_bytes) {
    if (row_bytes == 0 || rows * row_bytes < 2 * deflate_piece_least) return 1;
    return task_count(static_cast<std::size_t>(rows),
                      static_cast<std::size_t>((deflate_piece_least + row_bytes - 1) / row_bytes), most_tasks);
}

// The room a piece of `bytes` is deflated into: libdeflate's bound for it
// and the empty stored block (at most 5 bytes) that closes it; and the
// zlib header and Adler-32 around the joined pieces.
inline std::uint64_t deflate_piece_room(std::uint64_t bytes) {
    return libdeflate_deflate_compress_bound(nullptr, static_cast<std::size_t>(bytes)) + 5;
}
inline constexpr std::uint64_t zlib_wrapping_bytes = 2 + 4;

// The tasks that make and deflate the pieces, each with its own rows and
// compressor, taking the next piece while there is one: at most 16 of
// them, or one from deflate_big_level.
constexpr std::size_t deflate_workers(std::size_t pieces, int level) {
    return pieces == 1 || level >= deflate_big_level ? 1 : pieces < 16 ? pieces : 16;
}

// The memory the writer takes at `effort` for a picture of `width` x
// `height` output pixels of at most `colours` colours, beside the picture:
// its deflated data (a trial's too at effort 3), and its rows and
// compressor: all the rows and one compressor for data of one piece, and
// for each task a piece's rows and a compressor when in pieces.
inline std::uint64_t png_writer_need(std::uint32_t width, std::uint32_t height, std::uint32_t colours,
                                     int effort) {
    const std::uint64_t row_bytes = 1 + packed_row_size(width, png_bit_depth(colours));
    const std::uint64_t rows = row_bytes * height;
    const PngEffortPlan plan = png_effort_plan(effort);
    const std::size_t pieces = deflate_piece_count(height, row_bytes);
    // The pieces' room, as the writer reserves it (deflate_pieces.cpp).
    std::uint64_t deflated = libdeflate_zlib_compress_bound(nullptr, rows);
    if (pieces > 1) {
        deflated = zlib_wrapping_bytes;
        for (std::size_t i = 0; i < pieces; ++i)
            deflated += deflate_piece_room(
                (piece_start(height, pieces, i + 1) - piece_start(height, pieces, i)) * row_bytes);
    }
    const std::uint64_t compressor =
        plan.level >= deflate_big_level ? deflate_big_compressor_bytes : deflate_compressor_bytes;
    const std::uint64_t piece_rows = (height + pieces - 1) / pieces * row_bytes;
    const std::uint64_t working =
        pieces == 1 ? rows + compressor : deflate_workers(pieces, plan.level) * (piece_rows + compressor);
    return deflated * (plan.try_filters ? 2 : 1) + working;
}

}  // namespace glomph
