// SPDX-License-Identifier: GPL-3.0-or-later
// The most memory one file's reduction takes at once, known from its header
// before anything is allocated for it, so that the program can hold its
// files within its memory budget and a library's caller can size a task
// before it runs. Each term is one thing the reduction and its output
// allocate; a stage that allocates more adds a term here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture_format.h"
#include "picture_source.h"
#include "png_format.h"
#include "reduction.h"

namespace glomph {

struct MemoryNeed {
    std::uint64_t decoder = 0;    // the decoder's rows, state and chunks; a whole interlaced picture,
                                  // or the inflated rows and the data they came from
    std::uint64_t pass_rows = 0;  // the pass's group of input rows and its sums
    std::uint64_t averaged = 0;  // every output pixel's averaged colour, or its block sum (palette step)
    std::uint64_t indices = 0;   // the palette index of every output pixel
    std::uint64_t colour_sets = 0;  // the shift search's set of seen colours and its two lists
    std::uint64_t palette = 0;      // the palette step: histogram, quantiser, mapping tables
    std::uint64_t writer = 0;       // the output format's rows and encoder state
    std::uint64_t fixed = 0;        // the job's stream buffers and records, whatever the picture

    std::uint64_t total() const {
        return decoder + pass_rows + averaged + indices + colour_sets + palette + writer + fixed;
    }
};

// What reducing the opened picture as `request` asks to `format` (a PNG
// written at `png_effort`) needs.
MemoryNeed source_memory_need(const PictureSource& source, const PictureRequest& request,
                              PictureFormat format, int png_effort = png_effort_default);

// The same for the picture whose first `size` bytes are `header`: the
// figure above once the picture is opened from them. Bytes that end before
// the decoder has all it reads ahead of the rows (a BMP's colour table, a
// PNG's chunks before its picture data) still give a figure when they hold
// the fixed fields (54 bytes of a BMP, the 33 of a PNG's signature and
// IHDR): the most that any file which starts with them needs, counting the
// chunks and the transparency that a PNG may yet give at their limits.
// False with the reason in `error` for bytes that are not the start of a
// picture the engine takes.
bool header_memory_need(const std::uint8_t* header, std::size_t size, const PictureRequest& request,
                        PictureFormat format, std::uint64_t& need, std::string& error);

}  // namespace glomph
