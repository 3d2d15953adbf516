// Reading a PNG input of any colour type and bit depth through libspng,
// a row at a time, from a stream that is read front to back. Pictures that
// can hold transparency (an alpha channel or a tRNS chunk) are decoded with
// alpha and put on the background; others as 8-bit red, green, blue.
// Interlaced pictures are decoded whole first, since their passes fill
// every row several times; all others go straight into the reduction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_stream.h"
#include "pixel_rows.h"

struct spng_ctx;

struct PngInput {
    spng_ctx* context = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool with_alpha = false;  // rows are red, green, blue, alpha; else red, green, blue
    bool interlaced = false;
    std::size_t row_bytes = 0;
    std::uint32_t next_row = 0;
    std::vector<std::uint8_t> row;    // one decoded row
    std::vector<std::uint8_t> whole;  // an interlaced picture, all rows

    PngInput() = default;
    PngInput(const PngInput&) = delete;
    PngInput& operator=(const PngInput&) = delete;
    ~PngInput();
};

// Reads the chunks before the picture data and prepares the decoder. False
// with the reason in `error` for a damaged file or one larger than glomph's
// limits (refused before its rows are allocated).
bool open_png_input(PngInput& png, PictureStream& stream, std::string& error);

// The next row, top row first, as packed colours (`width` words).
bool read_png_row(PngInput& png, RgbTriple background, GunSums* row, std::string& error);

// Decodes and drops the next row.
bool skip_png_row(PngInput& png, std::string& error);
