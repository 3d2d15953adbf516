// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a reduced picture as an 8-bit palette .BMP laid out as the
// console reducers lay theirs out: the 1078-byte header block (14-byte file
// header, 40-byte info header, 256-entry colour table), then the output
// rows bottom row first, each filled with zero bytes to a multiple of 4.
// The sizes and the palette are known before the first byte, so the final
// header block (the core's final_header_block, the one a console run
// patches in at its end) is written once, at the start of the stream; a
// bitmap input's reserved fields and resolution carry over.
#pragma once

#include <string>

#include "byte_writer.h"

#include "pixel_rows.h"
#include "reduction.h"

namespace glomph {

// Writes the picture to `output`, which it neither flushes nor closes, with
// the picture's palette or, when given, `colours` in its place (a picture
// that kept its transparency, put on a background). False with the reason
// in `error`.
bool write_bmp_output(const ByteWriter& output, const CarriedBmpFields& carried,
                      const ReducedPicture& picture, std::string& error,
                      const std::array<RgbTriple, palette_size>* colours = nullptr);

}  // namespace glomph
