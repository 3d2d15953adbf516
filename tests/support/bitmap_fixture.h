// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap files for the tests of every program, built byte by byte at the
// offsets of the file format (not through the core's or WGLOMPH's records),
// and readers of a file's fields by offset, so that a fault in a program's
// header layout shows up.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rgb_triple.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t header_size = 1078;
inline constexpr std::size_t colour_table_offset = 54;

// Field offsets in the header block.
namespace offset {
inline constexpr std::size_t bfType = 0, bfSize = 2, bfReserved1 = 6, bfReserved2 = 8, bfOffBits = 10;
inline constexpr std::size_t biSize = 14, biWidth = 18, biHeight = 22, biPlanes = 26, biBitCount = 28;
inline constexpr std::size_t biCompression = 30, biSizeImage = 34, biXPelsPerMeter = 38;
inline constexpr std::size_t biYPelsPerMeter = 42, biClrUsed = 46, biClrImportant = 50;
inline constexpr std::size_t colour_table = colour_table_offset;
}  // namespace offset

std::uint16_t u16_at(const Bytes& bytes, std::size_t at);
std::uint32_t u32_at(const Bytes& bytes, std::size_t at);
std::int32_t i32_at(const Bytes& bytes, std::size_t at);
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value);

// Width raised to the next multiple of 4, computed here independently.
constexpr std::size_t stride_of(std::size_t width) { return (width + 3) / 4 * 4; }

// Byte length of one stored row: ((width x bits + 31) div 32) x 4.
std::size_t file_row_bytes(std::int32_t width, std::uint16_t bit_count);

// A bitmap file of any depth and every header field the tests vary.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bit_count = 8;
    std::vector<glomph::RgbTriple> colours;  // the colour table as the file holds it, every entry
    std::vector<std::uint8_t> indices;  // width x height, stored row 0 first
    std::uint32_t off_bits = 0;         // where stored row 0 starts; 0: right after the colour table
    std::uint8_t fill = 0;              // the bits after each row's last pixel take this byte's bits
    std::uint8_t reserved = 0;          // rgbReserved of every colour-table entry
    char type[2] = {'B', 'M'};
    std::uint16_t planes = 1;
    std::uint32_t compression = 0;
    std::optional<std::uint32_t> size_image;  // biSizeImage; none: the stored rows' length
    std::uint32_t clr_used = 0;
    std::uint32_t clr_important = 0;

    std::uint8_t& at(std::int32_t column, std::int32_t stored_row) {
        return indices[static_cast<std::size_t>(stored_row) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(column)];
    }
};

// The whole file: `type`, bfSize, bfReserved1 0x1234, bfReserved2 0x5678,
// bfOffBits, biSize 40, the size, planes, bit count, compression,
// biSizeImage, 2835 / 2834 pixels per metre, biClrUsed, biClrImportant, the
// colour table from offset 54, and the rows from off_bits on. Each row is
// packed most significant bits first and filled to a multiple of 32 bits.
// A gap between the table and off_bits holds 0xEE. Rows are written for a
// positive height at 1, 2, 4 and 8 bits only, and not at all when `indices`
// is empty. The file ends at off_bits plus the rows, which is also bfSize:
// an off_bits inside the colour table lets the rows overlay it, and the
// file then ends after the last row.
Bytes bitmap_file(const Bitmap& bitmap);

// An 8-bit picture and the header fields the tests vary.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<glomph::RgbTriple, 256> colours{};  // the input colour table
    std::vector<std::uint8_t> indices;     // width x height, stored row 0 first
    std::uint32_t off_bits = header_size;  // where stored row 0 starts
    std::uint8_t fill = 0xAB;              // the bytes after each row up to the stride
    std::uint8_t reserved = 0x77;          // rgbReserved of every colour-table entry

    std::uint8_t& at(std::int32_t column, std::int32_t stored_row) {
        return indices[static_cast<std::size_t>(stored_row) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(column)];
    }
};

// A picture of the given size whose pixels all hold `index`.
Picture filled_picture(std::int32_t width, std::int32_t height, std::uint8_t index = 0);

// The picture as bitmap_file writes an 8-bit file: 1 plane, no compression,
// biClrUsed 0, biClrImportant 0 and all 256 colours.
Bytes bitmap_bytes(const Picture& picture);

// The colour of output palette entry i of a finished output file.
glomph::RgbTriple palette_entry(const Bytes& file, std::size_t i);
std::uint8_t palette_reserved(const Bytes& file, std::size_t i);

// Stored row r of an output whose rows start at 1078 with the given stride.
Bytes stored_row(const Bytes& file, std::size_t stride, std::size_t r);

// The 0x00RRGGBB colour an 8-bit file shows at (x, y) counted from its
// top-left corner: its rows are stored bottom-up from bfOffBits, each raised
// to a multiple of 4 bytes, and its colour table starts at 54.
std::uint32_t shown_colour(const Bytes& file, std::int32_t x, std::int32_t y);

Bytes read_file(const std::filesystem::path& path);
// Gives whether every byte was written.
bool write_file(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace fixture
