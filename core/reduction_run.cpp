// SPDX-License-Identifier: GPL-3.0-or-later
// The one run of a reduction (reduction_run.h).
#include "reduction_run.h"

namespace glomph {

// Carries one reduction from sizes to report, with the caller owning the streams, the state and
// the work areas. The sizes come first because the start hook and the engine call both use them.
// The pass then leaves its palette, counts and overflow flag in the prepared state, and the report
// is read back from there.
ReductionReport run_reduction(const ReductionRequest& request, ReductionState& state,
                              ReductionWork& work) {
    const BITMAPINFOHEADER& info = request.header.info.bmiHeader;
    ReductionReport report{engine_sizes(request.engine, info.biWidth, info.biHeight),
                           RunOutcome::reduced, false, 0, 0};
    const EngineSizes& sizes = report.sizes;

    prepare_state(state, request.header);
    state.clip_shift = request.clip_shift;
    const bool three_to_two = request.engine == Engine::three_to_two;
    // The engines map output_width pixels but write whole strides, so this zeroing supplies the
    // fill bytes: 9 input columns give 6 pixels in an 8-byte row.
    if (three_to_two) {
        work.three_to_two.output_row.fill(0);
    } else {
        work.two_to_one.output_row.fill(0);
    }
    const RunProgress& progress = request.progress;
    if (progress.on_start != nullptr) progress.on_start(progress.context, sizes);
    const RowHook on_row{progress.on_row, progress.context};

    const bool header_written = write_header_block(request.output, request.header);
    const PassResult pass = three_to_two
                                ? reduce_3to2(state, work.three_to_two, request.source, info.biHeight,
                                              sizes.input_width, request.output, on_row)
                                : reduce_2to1(state, work.two_to_one, request.source, info.biHeight,
                                              sizes.input_width, request.output, on_row);

    // A pass that stopped on overflow also returns ran, so only the state's flag tells it from a
    // complete one.
    report.outcome = pass == PassResult::too_wide          ? RunOutcome::too_wide
                     : pass == PassResult::row_unreachable ? RunOutcome::row_unreachable
                     : state.palette_overflow != 0         ? RunOutcome::overflow
                                                           : RunOutcome::reduced;
    // The engines drop fwrite's result; the stream's error flag still holds their failures.
    report.writes_failed = !header_written || std::ferror(request.output) != 0;
    report.input_colours = count_input_colours(state);
    report.output_colours = count_output_colours(state);
    return report;
}

}  // namespace glomph
