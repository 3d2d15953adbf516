// Runs one of the core's engines over a test bitmap held in memory (the
// input through a FileRowSource on an in-memory stream, the output into a
// growing memory stream) and keeps what a test looks at: the rows written,
// the row numbers the progress hook saw, where the input stream stood after
// the pass, and the final reduction state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap_fixture.h"
#include "colour_mapping.h"
#include "engines.h"

namespace fixture {

enum class Engine { reduce_3to2, reduce_2to1 };

struct EngineRun {
    Bytes output;                         // every byte the pass appended
    std::vector<std::uint32_t> hook_rows;  // the 1-based row numbers, in order
    long input_position;                   // the input stream's position after the pass
    std::unique_ptr<ReductionState> state;
};

EngineRun run_engine(Engine engine, const Picture& picture, std::int16_t clip_shift);

// The same over an input file's raw bytes.
EngineRun run_engine_on_bytes(Engine engine, const Bytes& file, std::int16_t clip_shift);

// The whole run on files, as a console program makes it: header read and
// checked, output created, provisional header, the pass, both files closed,
// then finalise_output. Gives its result, or nothing when the header was
// refused or the output overflowed (and then the output is left as the pass
// wrote it).
struct FileRun {
    HeaderFailures failures = 0;
    bool overflow = false;
    FinaliseResult result = FinaliseResult::cannot_reopen;
};
FileRun run_on_files(Engine engine, const char* input_name, const char* output_name,
                     std::int16_t clip_shift);

}  // namespace fixture
