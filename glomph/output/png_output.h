// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a reduced picture as a palette PNG: PLTE holds only the entries
// in use, and the bit depth is the smallest of 1, 2, 4 and 8 that holds
// them. Rows go top row first. The chunks are written here and the picture
// data deflated by libdeflate, in pieces run through the task hook when it
// is big (deflate_pieces.h), at the level and with the trials that the
// effort asks for (png_effort_*); the pixels are the same at every effort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "large_area.h"
#include "png_format.h"
#include "reduction.h"
#include "task_hook.h"

namespace glomph {

// The level compressed chunks (iCCP, zTXt, iTXt) are deflated at.
inline constexpr int png_chunk_level = 9;

struct PngMetadata;

// Why a picture that reduces to no row or no column has no PNG output:
// "too small for a PNG output: 3:2 needs at least 3 x 3 pixels".
std::string png_too_small_message(ScaleRatio scale);

// Writes the picture to `output`, with the chunks in `kept` when given; it
// neither flushes nor closes it. False with the reason in `error`
// (messages::tasks_not_run when the hook broke its promise). The picture
// has at least one row and one column.
bool write_png_output(const ByteWriter& output, const ReducedPicture& picture, std::string& error,
                      const PngMetadata* kept = nullptr, int effort = png_effort_default,
                      const TaskHook& tasks = {});

}  // namespace glomph
