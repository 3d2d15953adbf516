// Writing a reduced picture as an 8-bit palette .BMP laid out as the
// console reducers lay theirs out: the 1078-byte header block (14-byte file
// header, 40-byte info header, 256-entry colour table), then the output
// rows bottom row first, each filled with zero bytes to a multiple of 4.
// The header is written first as a provisional block and rewritten by the
// core's finalise_output, exactly as the console run does; a bitmap input's
// reserved fields and resolution carry over.
#pragma once

#include <cstdio>
#include <string>

#include "pixel_rows.h"
#include "reduction.h"

// Writes the picture to `output` (the open file named `path`), closes the
// stream and finalises the header. False with the reason in `error`.
bool write_bmp_output(const std::string& path, std::FILE* output, const CarriedBmpFields& carried,
                      const ReducedPicture& picture, std::string& error);
