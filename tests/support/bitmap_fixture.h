// Bitmap files for the tests, built byte by byte at the offsets of the file
// format (not through the core's records), and readers of a file's fields
// by offset, so that a fault in the core's header layout shows up.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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
}  // namespace offset

std::uint16_t u16_at(const Bytes& bytes, std::size_t at);
std::uint32_t u32_at(const Bytes& bytes, std::size_t at);
std::int32_t i32_at(const Bytes& bytes, std::size_t at);
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value);

// Width raised to the next multiple of 4, computed here independently.
constexpr std::size_t stride_of(std::size_t width) { return (width + 3) / 4 * 4; }

// An 8-bit picture and the header fields the tests vary.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<RgbTriple, 256> colours{};  // the input colour table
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

// The whole file: "BM", bfSize, bfReserved1 0x1234, bfReserved2 0x5678,
// bfOffBits, biSize 40, the size, 1 plane, 8 bits, no compression,
// biSizeImage, 2835 / 2834 pixels per metre, biClrUsed 0, biClrImportant 0,
// the 256 colours, and the rows from off_bits on. A gap between 1078 and
// off_bits holds 0xEE; an off_bits below 1078 lets the rows overlay the
// colour table, and the file then ends after the last row.
Bytes bitmap_bytes(const Picture& picture);

// The colour of output palette entry i of a finished output file.
RgbTriple palette_entry(const Bytes& file, std::size_t i);
std::uint8_t palette_reserved(const Bytes& file, std::size_t i);

// Stored row r of an output whose rows start at 1078 with the given stride.
Bytes stored_row(const Bytes& file, std::size_t stride, std::size_t r);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace fixture
