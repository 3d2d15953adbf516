// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a reduction over a 256-colour bitmap of at most 800 x 600, as
// GLOMPH32's and GLOMPH25's console run and WGLOMPH's reduce command make
// it (their tests and fuzz targets call run_reduction too). glomph, whose
// pictures are larger and true-colour, has a pass of its own
// (glomph/reduce/reduction.h) over the same kernels (engines.h).
//
//   caller   opens the input, reads and checks the header block, creates
//            the output stream, makes the row source, sets the shift
//   run      1. the engine's sizes from biWidth and biHeight, once
//            2. prepare_state from the header block, clip_shift from the caller
//            3. the engine's output_row set to zero
//            4. on_start with the sizes (the caller's report before the pass)
//            5. the header block written unchanged as the provisional header
//            6. the engine's pass over the row source (on_row before each row)
//            7. the report: sizes, outcome, colour counts, failed writes
//   caller   closes both streams; on overflow (or a row the input could not
//            reach) deletes the output, otherwise
//            calls finalise_output with the report's output width, height
//            and output colours, and the state's palette
//
// The run allocates nothing: the state and the work areas are the caller's
// fixed records, and the engine is the one the caller names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bmp_format.h"
#include "colour_mapping.h"
#include "engines.h"
#include "row_source.h"

namespace glomph {

// Both engines' work areas; a run uses its engine's.
struct ReductionWork {
    Work3to2 three_to_two;
    Work2to1 two_to_one;
};

// What the caller shows while the run goes on; either hook may be absent.
// Both are handed `context`, the caller's own record of the run.
struct RunProgress {
    // After the sizes, before anything is written.
    void (*on_start)(void* context, const EngineSizes& sizes);
    // Before each stored row is fetched, with its 1-based number.
    void (*on_row)(void* context, std::uint32_t row_number);
    void* context;
};

struct ReductionRequest {
    Engine engine;
    const BmpHeaderBlock& header;  // the input's: sizes, colour table, provisional header
    RowSource& source;             // the input's rows, input_width of them each
    std::FILE* output;             // at the position the output's header block starts
    std::int16_t clip_shift;
    RunProgress progress;
};

enum class RunOutcome : std::uint8_t {
    reduced,          // every used row reduced and written
    overflow,         // a colour found no palette entry: the pass stopped, the output is to be discarded
    too_wide,         // wider than the engine's work areas: only the provisional header was written
    row_unreachable,  // a stream that cannot seek had already passed a row: the output is to be
                      // discarded
};

struct ReductionReport {
    EngineSizes sizes;
    RunOutcome outcome;
    bool writes_failed;            // the header came up short, or the stream's error flag is set
    std::uint32_t input_colours;   // count_input_colours
    std::uint32_t output_colours;  // count_output_colours: biClrImportant of the final file
};

ReductionReport run_reduction(const ReductionRequest& request, ReductionState& state,
                              ReductionWork& work);

}  // namespace glomph
