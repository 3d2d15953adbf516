// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a reduction with one of the core's engines (run_reduction) over a
// test bitmap held in memory (the input through a FileRowSource on an
// in-memory stream, the output into a growing memory stream) and keeps what
// a test looks at: the rows written after the provisional header, the row
// numbers the progress hook saw, where the input stream stood after the
// pass, the final reduction state and the run's report.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap_fixture.h"
#include "colour_mapping.h"
#include "engines.h"
#include "reduction_run.h"

namespace fixture {

struct EngineRun {
    Bytes output;                          // every byte the pass appended
    std::vector<std::uint32_t> hook_rows;  // the 1-based row numbers, in order
    long input_position;                   // the input stream's position after the pass
    std::unique_ptr<glomph::ReductionState> state;
    glomph::ReductionReport report;
};

EngineRun run_engine(glomph::Engine engine, const Picture& picture, std::int16_t clip_shift);

// The same over an input file's raw bytes.
EngineRun run_engine_on_bytes(glomph::Engine engine, const Bytes& file, std::int16_t clip_shift);

// The whole run on files, as a console program makes it: header read and
// checked, output created, provisional header, the pass, both files closed,
// then finalise_output. Gives its result, or nothing when the header was
// refused or the output overflowed (and then the output is left as the pass
// wrote it).
struct FileRun {
    glomph::HeaderFailures failures = 0;
    bool overflow = false;
    glomph::FinaliseResult result = glomph::FinaliseResult::cannot_reopen;
};
FileRun run_on_files(glomph::Engine engine, const char* input_name, const char* output_name,
                     std::int16_t clip_shift);

// The row numbers 1 to n, as the progress hook sees a pass over n rows.
std::vector<std::uint32_t> one_to(std::uint32_t n);

// Each of the six sizes as expected, field by field.
void expect_sizes(const glomph::EngineSizes& sizes, const glomph::EngineSizes& expected);

// The picture that overflows in the middle of a row, for an engine whose
// blocks are `block` x `block` pixels (3 for 3:2, 2 for 2:1): 260 blocks
// wide and three groups of `block` rows high. Entries 0..254 are reds
// 0..254 and entry 255 is blue. In the first group block t is uniform in
// entry t (t < 256) and the last four blocks are entry 9, so its blocks
// claim all 256 entries. The second group is the same except block 256,
// whose columns are entry 0 but the last, entry 255 (a mix no entry holds),
// and block 257, entry 5. The third group, never fetched, starts with a
// row of entry 77.
Picture overflow_picture(std::int32_t block);

}  // namespace fixture
