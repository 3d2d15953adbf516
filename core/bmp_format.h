// SPDX-License-Identifier: GPL-3.0-or-later
// The 1078-byte header block of every 8-bit bitmap the glomph tools read and
// write, the header tests of the console reducers, the row stride of an
// 8-bit row, and the final header block of an output file.
//
// A bitmap file holds, from offset 0: the 14-byte file header, the 40-byte
// info header, a colour table of RGBQUAD entries (blue, green, red, reserved)
// and, at bfOffBits, the pixel rows. Rows are stored bottom-up in an ordinary
// file (stored row 0 is the bottom row of the picture); each row is padded
// with fill bytes to a multiple of 4. The glomph tools always take all 256
// colour-table entries from offset 54 and address rows in stored order, so
// an output keeps the orientation of its input. All fields are little-endian.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "bitmap_rows.h"
#include "rgb_triple.h"

namespace glomph {

static_assert(std::endian::native == std::endian::little,
              "the bitmap records are read and written as they lie in memory");

#pragma pack(push, 1)

// Offset Size Field            Meaning
//  0      2   bfType            "BM" by convention; never tested by the reducers
//  2      4   bfSize            length of the whole file in bytes
//  6      2   bfReserved1       carried over unchanged
//  8      2   bfReserved2       carried over unchanged
// 10      4   bfOffBits         file offset of the first stored pixel row
struct BITMAPFILEHEADER {
    std::uint8_t bfType[2];
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// Offset Size Field            Meaning (offsets from the start of the file)
// 14      4   biSize            size of this header; never tested
// 18      4   biWidth           width in pixels (signed)
// 22      4   biHeight          height in rows (signed; negative is top-down)
// 26      2   biPlanes          must be 1
// 28      2   biBitCount        bits per pixel
// 30      4   biCompression     0 = uncompressed RGB
// 34      4   biSizeImage       bytes of pixel data
// 38      4   biXPelsPerMeter   carried over unchanged
// 42      4   biYPelsPerMeter   carried over unchanged
// 46      4   biClrUsed         colour-table entries used (ignored on input)
// 50      4   biClrImportant    colours in use
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// One colour-table entry: blue, green, red, reserved (in that byte order).
struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Offset 14..53 the info header, 54..1077 the 256-entry colour table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 1064);

// The whole header block: always read and written as 14 bytes, then 1064.
struct BmpHeaderBlock {
    BITMAPFILEHEADER file;
    BITMAPINFO info;
};
static_assert(sizeof(BmpHeaderBlock) == 1078);

#pragma pack(pop)

inline constexpr std::uint32_t header_block_size = sizeof(BmpHeaderBlock);
inline constexpr std::uint16_t max_input_width = 800;
inline constexpr std::uint16_t max_input_height = 600;

// Reads the 14-byte file header, then the 1064 bytes that follow, into a
// block that the caller has zero-filled; bytes a short file lacks stay 0.
void read_header_block(std::FILE* input, BmpHeaderBlock& block);

// Writes the block at the stream's position, 14 bytes then 1064.
// Returns false when either write came up short.
bool write_header_block(std::FILE* output, const BmpHeaderBlock& block);

// Pixels per stored row: the low 16 bits of biWidth (the header tests
// admit 0 to 800, which makes this the whole value).
constexpr std::uint16_t row_width(const BITMAPINFOHEADER& info) {
    return static_cast<std::uint16_t>(info.biWidth);
}

// An 8-bit row's byte length raised to the next multiple of 4.
constexpr std::uint16_t row_stride(std::uint16_t width) {
    return static_cast<std::uint16_t>(stored_row_size(width, 8));
}

// The console reducers' header tests, in their fixed order. validate_header
// gives one bit per failed test (bit i for header_tests[i]); 0 accepts.
struct HeaderTest {
    std::string_view message;
};
inline constexpr std::string_view header_refused_line = "Not A Supported 256 Color .BMP!";
inline constexpr std::string_view header_exiting_line = "Exiting!";
inline constexpr std::array<HeaderTest, 5> header_tests{{
    {"Not an RGB Format .BMP!"},
    {"Maximum Width of 800 pixels exceeded!"},
    {"Maximum Height of 600 Rasters exceeded!"},
    {"File Has More Than 1 Plane of Image Data!"},
    {"File Must Be 8 Bits Per Pixel!"},
}};
using HeaderFailures = std::uint8_t;
inline constexpr HeaderFailures header_width_failure = 1u << 1;  // header_tests[1]
HeaderFailures validate_header(const BmpHeaderBlock& block);

// Outcome of finalise_output.
enum class FinaliseResult : std::uint8_t {
    done,
    cannot_reopen,  // the file keeps its provisional header
    write_failed,   // the header rewrite or the close failed
};

// The final header block of an output `file_length` bytes long, from its
// provisional header: the colour table from `palette`, bfOffBits 1078,
// bfSize `file_length` and biSizeImage the bytes after the header block,
// the output width and height, biClrUsed 256 and biClrImportant
// `colours_in_use`. Every other field stays the provisional header's.
BmpHeaderBlock final_header_block(const BmpHeaderBlock& provisional,
                                  std::span<const RgbTriple, 256> palette, std::uint16_t output_width,
                                  std::uint32_t output_height, std::uint32_t colours_in_use,
                                  std::uint32_t file_length);

// The length of an output whose rows all were written: the header block,
// then `output_height` rows of row_stride(output_width) bytes.
constexpr std::uint64_t written_output_length(std::uint16_t output_width, std::uint32_t output_height) {
    return header_block_size + std::uint64_t{row_stride(output_width)} * output_height;
}

// Rewrites the header block of a finished output file with
// final_header_block, the file's length taken from the file itself.
// `block` starts as the provisional header and is patched in place.
FinaliseResult finalise_output(const char* output_name, BmpHeaderBlock& block,
                               std::span<const RgbTriple, 256> palette, std::uint16_t output_width,
                               std::uint32_t output_height, std::uint32_t colours_in_use);

}  // namespace glomph
