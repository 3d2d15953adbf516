// Bitmap files of 1, 4 and 8 bits for the loader's tests, packed byte by byte
// at the offsets of the file format (not through the program's records or
// layout rules), and the colours a loaded picture must show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rgb_triple.h"

namespace image_fixture {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t colour_table_offset = 54;

// A picture and the header fields the tests vary.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bit_count = 8;
    std::vector<RgbTriple> colours;  // the colour table as the file holds it (2, 16 or 256 usually)
    std::vector<std::uint8_t> indices;  // width x height, stored row 0 first
    // Where stored row 0 starts; 0: right after the colour table.
    std::uint32_t off_bits = 0;
    char type[2] = {'B', 'M'};
    std::uint16_t planes = 1;
    std::uint32_t compression = 0;
    std::uint32_t size_image = 0xDEADBEEF;  // never trusted by the loader
    std::uint32_t clr_used = 0;
    std::uint32_t clr_important = 0;

    std::uint8_t& at(std::int32_t column, std::int32_t stored_row) {
        return indices[static_cast<std::size_t>(stored_row) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(column)];
    }
};

// A picture whose index at (column, stored row) is given by `pattern`,
// reduced to the bit count's range.
template <typename Pattern>
Bitmap patterned(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                 std::vector<RgbTriple> colours, Pattern pattern) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bit_count = bit_count;
    b.colours = std::move(colours);
    b.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const unsigned mask = (1u << bit_count) - 1u;
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            b.at(c, r) = static_cast<std::uint8_t>(pattern(c, r) & mask);
        }
    }
    return b;
}

// `count` colours, all different and none black.
std::vector<RgbTriple> distinct_colours(std::size_t count, std::uint8_t seed = 0);

// The whole file: header, colour table, rows from off_bits on. Each row is
// packed most significant bits first and padded with 0xFF fill bits or
// bytes to a multiple of 32 bits; the gap between the table and off_bits
// holds 0xEE. Rows are written for 1, 2, 4 and 8 bits only, and not at all
// when `indices` is empty: the file then ends after the colour table.
Bytes bitmap_file(const Bitmap& bitmap);

// Byte length of one stored row: ((width x bits + 31) div 32) x 4.
std::size_t file_row_bytes(std::int32_t width, std::uint16_t bit_count);

// The 0x00RRGGBB colour the picture shows at (x, y) of the client area,
// counting y from the top: stored row height - 1 - y.
std::uint32_t shown_colour(const Bitmap& bitmap, std::int32_t x, std::int32_t y);
std::uint32_t rgb(RgbTriple colour);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// A directory of its own for one test, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

}  // namespace image_fixture
