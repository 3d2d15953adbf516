// SPDX-License-Identifier: GPL-3.0-or-later
// The most memory one file's reduction takes at once, known from its header
// before anything is allocated for it, so that a run can hold its files
// within its memory budget (memory_budget.h). Each term is one thing the
// job allocates; a stage that allocates more adds a term here.
#pragma once

#include <cstdint>

#include "picture_format.h"
#include "picture_source.h"
#include "reduction.h"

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
MemoryNeed peak_memory_need(const PictureSource& source, const PictureRequest& request,
                            PictureFormat format, int png_effort);
