// SPDX-License-Identifier: GPL-3.0-or-later
// The rules by which WGLOMPH loads a bitmap, free of window-system calls:
// reading the two header records, the header checks, the layout of the
// stored rows at 1, 4 and 8 bits, reading the pixel rows into the picture
// block (packed 1- and 4-bit rows widened to 8-bit indices), and rewriting the
// info header to the 8-bit form the block is drawn and reduced in.
// load_bitmap (image_load.cpp) calls them; the fuzz target fuzz_load runs them
// over any file. The two that read the file are in image_rules.cpp.
//
// The picture block holds `height` rows of 8-bit indices in stored order,
// row r at r x block_stride. Every byte of those rows comes from the file or
// is 0: bytes the file does not hold (pixel data that starts past its end,
// rows cut short) read as 0, so a new picture never shows the bytes of the
// one before, and the same file always gives the same block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "bmp_format.h"

// ---- The header ---------------------------------------------------------------

// Reads 14 bytes into `file_header`, then the 1064 bytes that follow into
// `info`, whatever the file's header size or colour count say. Both records
// are zeroed first, so what a short file lacks reads as 0.
void read_header_records(std::FILE* input, glomph::BITMAPFILEHEADER& file_header,
                         glomph::BITMAPINFO& info);

enum class HeaderVerdict : std::uint8_t {
    accepted,
    format_not_supported,  // not "BM", planes not 1, bit count not 1, 4 or 8, or compressed
    too_large,             // width above 800 or height above 600, read unsigned
};

// The checks in their order; the first that fails gives the verdict. The
// size is read unsigned, so a negative (top-down) height is too large.
constexpr HeaderVerdict check_bitmap_header(const glomph::BITMAPFILEHEADER& file_header,
                                            const glomph::BITMAPINFOHEADER& info) {
    const bool format_ok = file_header.bfType[0] == 'B' && file_header.bfType[1] == 'M' &&
                           info.biPlanes == 1 &&
                           (info.biBitCount == 1 || info.biBitCount == 4 || info.biBitCount == 8) &&
                           info.biCompression == 0;
    if (!format_ok) return HeaderVerdict::format_not_supported;
    if (static_cast<std::uint32_t>(info.biWidth) > glomph::max_input_width ||
        static_cast<std::uint32_t>(info.biHeight) > glomph::max_input_height) {
        return HeaderVerdict::too_large;
    }
    return HeaderVerdict::accepted;
}

// ---- The layout of an accepted picture ---------------------------------------------

struct PixelLayout {
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t bit_count;       // 1, 4 or 8
    std::uint16_t colour_count;    // 2, 16 or 256: from the bit count alone
    std::uint16_t file_row_bytes;  // one stored row in the file, fill bytes included
    std::uint16_t block_stride;    // one row in the picture block: the width raised to a multiple of 4
};

// The layout of a picture whose header check_bitmap_header accepted; each
// file row is stored_row_size bytes (bitmap_rows.h).
constexpr PixelLayout pixel_layout(const glomph::BITMAPINFOHEADER& info) {
    const auto width = static_cast<std::uint16_t>(info.biWidth);
    const std::uint16_t bits = info.biBitCount;
    const std::uint16_t colours = bits == 1 ? 2 : bits == 4 ? 16 : 256;  // from the bit count alone
    return PixelLayout{width,
                       static_cast<std::uint16_t>(info.biHeight),
                       bits,
                       colours,
                       static_cast<std::uint16_t>(glomph::stored_row_size(width, bits)),
                       glomph::row_stride(width)};
}

// Indices one stored row widens to, its fill bits included: 8 per byte at
// 1 bit, 2 at 4 bits.
constexpr std::uint32_t expanded_row_bytes(const PixelLayout& layout) {
    return layout.file_row_bytes * 8u / layout.bit_count;
}

// How far into the block read_pixel_rows writes: the rows, and the widened
// excess of the last row (at most 28 bytes past its stride at 1 bit, 4 at 4
// bits), which the next row would have overwritten.
constexpr std::uint32_t written_extent(const PixelLayout& layout) {
    if (layout.height == 0) return 0;
    return (layout.height - 1u) * layout.block_stride + expanded_row_bytes(layout);
}

// A packed row of a 1- or 4-bit file: at most 400 bytes are used.
inline constexpr std::size_t row_buffer_size = 832;

// ---- Reading the pixels -------------------------------------------------------------------

// Reads the stored rows found at bfOffBits (from the start of the file)
// into `block`: at 8 bits with one read of height x stride bytes; at 1 and 4
// bits one stored row at a time through `row_buffer`, widened with its fill
// bits (unpack_row, bitmap_rows.h) into the block at r x block_stride.
// Bytes the file does not hold read as 0. The two records are the header
// just read from `input`: a stream that cannot seek (a pipe, a FIFO) is
// read forward to the rows, and rows that lie over the header are taken
// from them. Writes nothing and gives false when the layout would reach
// past the block; gives false as well when the file cannot give the rows
// (input_stream.h).
bool read_pixel_rows(std::FILE* input, const glomph::BITMAPFILEHEADER& file_header,
                     const glomph::BITMAPINFO& info, const PixelLayout& layout,
                     std::span<std::uint8_t> block, std::span<std::uint8_t, row_buffer_size> row_buffer);

// ---- The 8-bit form -----------------------------------------------------------------------

// After a 1- or 4-bit load the info header describes the block: 40-byte
// header, 8 bits, stride x height bytes, 256 colours, none important. Every
// other field, and the colour table as read, stay the file's.
constexpr void rewrite_to_8bit(glomph::BITMAPINFOHEADER& info, const PixelLayout& layout) {
    info.biSize = 40;
    info.biBitCount = 8;
    info.biSizeImage = std::uint32_t{layout.block_stride} * layout.height;
    info.biClrUsed = 256;
    info.biClrImportant = 0;
}
