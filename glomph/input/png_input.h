// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a PNG input of any colour type and bit depth from a stream that
// is read front to back. libspng reads the chunks; the picture data of a
// file whose length is known and whose inflated rows fit the memory budget
// is read on from where libspng stopped at its first IDAT chunk (through
// the same chunk reader, png_chunks.h), inflated at once by libdeflate and
// unfiltered here a row at a time ("whole rows"); that of any other file
// (a pipe, a picture too large, an interlaced one) is decoded by libspng a
// row at a time. Pictures that can hold transparency (an alpha channel or
// a tRNS chunk) are decoded with alpha and put on the background or kept
// (pixel_rows.h); others as 8-bit red, green, blue. Interlaced pictures
// are decoded whole by libspng first, since their passes fill every row
// several times; all others go straight into the reduction.
// An interlaced palette or grey picture of 8 bits or fewer is held whole as
// the file packs its pixels (a 1-bit picture in an eighth of a byte a
// pixel, not 3 or 4 bytes) and looked up in a table of its 2^depth colours
// as each row is read.
//
// Opening reads only the chunks before the picture data; the decoder's own
// buffers and the whole picture are allocated when the first row is asked
// for, so that what a file needs can be known (and waited for) first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "large_area.h"
#include "picture_stream.h"
#include "pixel_rows.h"
#include "png_chunks.h"
#include "task_hook.h"

struct spng_ctx;

namespace glomph {

struct PngInput {
    spng_ctx* context = nullptr;
    bool whole_rows = false;          // the picture data inflated at once (see above)
    bool after_data_missing = false;  // whole rows: the stream ended after the picture data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool with_alpha = false;  // rows are red, green, blue, alpha; else red, green, blue
    bool interlaced = false;
    bool packed = false;  // rows kept as the file packs them: palette or grey, 8 bits or fewer
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::size_t raw_row_bytes = 0;   // one row as the file packs it, with its filter byte
    std::size_t row_bytes = 0;       // one decoded row as kept
    std::uint64_t header_bytes = 0;  // of the file, read before the picture data
    bool started = false;
    bool unfiltered = false;             // whole rows: every row's filter undone already
    std::array<GunSums, 256> colours{};  // a packed picture's pixel values as colours
    std::uint32_t next_row = 0;
    std::vector<std::uint8_t> row;    // one decoded row
    AreaBytes
        whole;  // an interlaced picture, all rows (from zeros); or the inflated rows
    std::uint16_t trns_grey = 0;      // the tRNS colour of a grey or true-colour picture
    std::uint16_t trns_rgb[3]{};
    bool with_trns = false;
    spng_ctx* after_data = nullptr;  // whole rows: the reader of the chunks after the picture data,
    std::vector<std::uint8_t> after_data_front;  // the one-pixel picture it reads first
    std::size_t after_data_given = 0;            // and how much of it it has read
    unsigned pixel_bytes = 1;                    // bytes a pixel, or 1 for pixels of less than a byte
    PngChunkReader chunks;                       // between the file and the decoder (png_chunks.h)

    PngInput() = default;
    PngInput(const PngInput&) = delete;
    PngInput& operator=(const PngInput&) = delete;
    ~PngInput();
};

// Reads the chunks before the picture data. False with the reason in
// `error` for a damaged file or one larger than glomph's limits.
bool open_png_input(PngInput& png, PictureStream& stream, std::string& error);

// Has the opened picture decoded by libspng a row at a time, as when its
// inflated rows do not fit the budget.
void decode_png_row_by_row(PngInput& png);

// The line for a libspng error code, the chunk limits and a truncated file
// named as such; what a failed read's error says is given by the stream.
std::string png_error_text(int code);

// The most memory the opened decoder holds at once for its picture: its
// own rows and inflate state, the chunks it keeps, and the rows (or, when
// interlaced, the whole picture) kept for the reduction; for whole rows,
// the picture data read and the rows it inflates to.
std::uint64_t png_decoder_need(const PngInput& png);

// The next row, top row first, as packed colours (`width` words).
bool read_png_row(PngInput& png, const PixelPlacing& placing, GunSums* row, std::string& error);

// Whole rows: the least rows a task unfilters.
inline constexpr std::size_t least_unfiltered_rows = 64;

// For whole rows, read from the first: inflates them unless done already
// and undoes every row's filter, in tasks through `tasks`; nothing for any
// other picture. False with the reason in `error`.
bool unfilter_png_rows(PngInput& png, const PixelPlacing& placing, const TaskHook& tasks,
                       std::string& error);

// Whole rows unfiltered (unfilter_png_rows): row `y` as packed colours;
// the rows may be read in any order, on several threads at once.
void png_row_at(const PngInput& png, const PixelPlacing& placing, std::uint32_t y, GunSums* row);

// Decodes and drops the next row.
bool skip_png_row(PngInput& png, const PixelPlacing& placing, std::string& error);

// A libspng decoder whose spng_decode_chunks reads the chunks after the
// picture data, once every row is read: the input's own, or for whole rows
// one that reads them on from the stream. Null with the reason in `error`.
spng_ctx* png_chunks_after_data(PngInput& png, std::string& error);

}  // namespace glomph
