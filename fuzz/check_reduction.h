// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every reduction keeps, checked on what a run left behind: the
// header block as read, the output bytes written and the ReductionState.
// The fuzz targets stop on the first broken rule; the checks compute the
// sizes and header tests from the file rules themselves, not through the
// core's own helpers, so a wrong helper is caught too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "bmp_format.h"
#include "colour_mapping.h"
#include "reduction_run.h"

// The rule that a run broke, or `nothing`.
enum class Broken : std::uint8_t {
    nothing,
    header_read,           // the block is not the file's first 1078 bytes, zero-filled
    header_tests,          // validate_header gave other failures than the five tests
    engine_sizes,          // engine_sizes disagrees with the size rules
    provisional_header,    // the output does not begin with the input's block
    output_length,         // not 1078 + rows written x output_stride
    row_announcements,     // on_row numbers not 1, 2, 3, ... up to the rows fetched
    palette_overflow,      // the flag raised while entries are still free
    palette_prefix,        // entries in use are not 0 .. n-1, or a free entry is not black
    palette_repeats,       // two entries in use hold the same colour
    palette_unclipped,     // an entry keeps bits that clip_shift clears
    index_beyond_palette,  // an output pixel names an entry not in use
    fill_bytes,            // a fill byte after the output width is not 0
    first_fit_order,       // indices not handed out in the order colours are met
    usage_counts,          // an entry's count is not the number of pixels naming it
    pixel_colours,         // a pixel's entry is not the clipped average of its input block
    input_histogram,       // the histogram does not add up to the rows fetched
    finalised_file,  // finalise_output did not give the output with its header rewritten by the rules
};

inline constexpr std::array<std::string_view, 18> broken_names{
    "nothing",
    "header block differs from the file's first 1078 bytes",
    "header test results differ from the five tests",
    "engine sizes differ from the size rules",
    "output does not begin with the input's header block",
    "output length is not 1078 + rows x output_stride",
    "row numbers handed to on_row are not 1, 2, 3, ...",
    "palette overflow raised with entries still free",
    "palette entries in use are not a prefix, or a free entry is not black",
    "two palette entries in use hold the same colour",
    "a palette entry keeps bits that clipping clears",
    "an output pixel names a palette entry not in use",
    "a fill byte is not 0",
    "indices are not handed out in the order colours are met",
    "usage counts differ from the pixels naming each entry",
    "a pixel's colour is not the clipped average of its input block",
    "input histogram does not add up to the rows fetched",
    "the finalised file is not the output with its header rewritten by the rules",
};

constexpr std::string_view broken_name(Broken broken) {
    return broken_names[static_cast<std::size_t>(broken)];
}

// The sizes of one run, from the size rules of each engine.
struct RunSizes {
    std::uint16_t input_width;
    std::uint16_t input_stride;
    std::uint16_t output_width;
    std::uint16_t output_stride;
    std::uint32_t used_height;
    std::uint32_t output_height;
    std::uint32_t rows_per_group;         // stored rows fetched together: 3 or 2
    std::uint32_t output_rows_per_group;  // output rows each group gives: 2 or 1
};
RunSizes run_sizes(glomph::Engine engine, std::int32_t biWidth, std::int32_t biHeight);

// The largest output either engine can write for an accepted header.
inline constexpr std::uint32_t largest_output = glomph::header_block_size + 400u * 532u;

// The block must be the first 1078 bytes of `file`, missing bytes 0.
Broken check_header_read(const glomph::BmpHeaderBlock& block, std::span<const std::uint8_t> file);

// `failures` (from validate_header) must be exactly the tests the block fails.
Broken check_header_tests(const glomph::BmpHeaderBlock& block, glomph::HeaderFailures failures);

// One finished pass of an engine over an accepted header.
struct ReductionRun {
    glomph::Engine engine;
    const glomph::BmpHeaderBlock& header;  // the input's block, written as provisional header
    const glomph::ReductionState& state;   // as the pass left it
    std::span<const std::uint8_t> output;  // every byte written to the output stream
    std::uint32_t rows_announced;          // on_row calls, each one more than the last
    bool announcements_in_order;
    // The stored rows as the file rules read them, input_width bytes each,
    // at least used_height of them; when given, and the pass did not
    // overflow, every output pixel's colour is worked out again from its
    // input block and the header's colour table.
    std::span<const std::uint8_t> stored_rows;
};

// The first rule the run broke, or Broken::nothing.
Broken check_reduction(const ReductionRun& run);

// `finalised`, the file finalise_output left of a run that did not
// overflow, must be run.output with a new header block: bfOffBits 1078,
// bfSize its length, biSizeImage its length less 1078, biWidth and biHeight
// the output's, biClrUsed 256, biClrImportant the entries in use, the colour
// table the output palette; every other byte as it was.
Broken check_finalised(const ReductionRun& run, std::span<const std::uint8_t> finalised);
