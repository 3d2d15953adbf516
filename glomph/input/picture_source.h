// SPDX-License-Identifier: GPL-3.0-or-later
// An opened input picture of either format, known by its first bytes and
// not by its name, yielding rows of packed colours in the order the file
// holds them: bottom row first for an ordinary bitmap, top row first for a
// top-down bitmap and for PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "bmp_input.h"
#include "picture_format.h"
#include "picture_stream.h"
#include "png_input.h"
#include "raw_input.h"

namespace glomph {

struct PictureSource {
    PictureStream stream;
    std::uint8_t magic[8]{};
    std::size_t magic_size = 0;  // bytes of `magic` the file held
    bool magic_read = false;
    std::variant<std::monostate, BmpInput, PngInput, RawInput> decoder;
    PictureFormat format = PictureFormat::bmp;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bottom_first = false;
    RgbTriple background{255, 255, 255};
    bool keeps_alpha = false;  // transparency kept (premultiplied) instead of put on the background
};

// Whether the opened picture can hold transparency: an alpha channel, a
// tRNS chunk, or a 32-bit bitmap's alpha.
bool can_hold_alpha(const PictureSource& source);

// The format a file's first bytes (its first `size`, up to 8) show: the
// PNG signature, or "BM"; none for anything else.
std::optional<PictureFormat> format_of_magic(const std::uint8_t* bytes, std::size_t size);

// Reads the first bytes of `source.stream` (already open) into `magic`,
// to be read again by the decoder; false with the reason in `error`.
bool read_magic(PictureSource& source, std::string& error);

// Reads the format's magic, unless read_magic has, and the header from
// `source.stream` (already open); false with the reason in `error`.
bool open_picture(PictureSource& source, std::string& error);

// Makes the source read the caller's rows of pixels in place of a file;
// false with the reason in `error` when they cannot be read as described.
bool open_raw_picture(PictureSource& source, const RawInput& raw, std::string& error);

// The next row in file order as `width` packed colours.
bool read_row(PictureSource& source, GunSums* row, std::string& error);

// Readies the rows before the first is read: a PNG's whole rows inflated
// and unfiltered at once, in tasks through `tasks`; nothing for any other
// picture. False with the reason in `error`.
bool ready_rows(PictureSource& source, const TaskHook& tasks, std::string& error);

// Whether every row is in memory, ready (ready_rows) to be read by row_at
// in any order: the caller's rows, or a PNG's whole rows.
bool rows_at_hand(const PictureSource& source);

// Row `y` (top row first) of a picture whose rows are at hand, as packed
// colours; on several threads at once too.
void row_at(const PictureSource& source, std::uint32_t y, GunSums* row);

// Gives back a PNG's inflated (or interlaced) rows once the pass has taken
// every row it needs, however it read them.
void release_rows(PictureSource& source);

// Reads and drops the next row.
bool skip_row(PictureSource& source, std::string& error);

// The bitmap fields that carry into a bitmap output (zero for PNG).
CarriedBmpFields carried_fields(const PictureSource& source);

}  // namespace glomph
