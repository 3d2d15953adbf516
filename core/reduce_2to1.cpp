// SPDX-License-Identifier: GPL-3.0-or-later
// The 2:1 engine: each 2 x 2 block of input pixels becomes one output pixel,
// the four colours added per gun and shifted right by 2 (remainder dropped).
// Stored rows 2p and 2p+1 give output row p; an odd last column or row is
// never reduced.
#include "engines.h"
#include "row_pass.h"

namespace glomph {

void sum_row_pair(const GunSums* first, const GunSums* second, std::uint32_t groups, GunSums* sums) {
    for (std::uint32_t d = 0; d < groups; ++d) {
        sums[d] = first[2 * d] + second[2 * d] + first[2 * d + 1] + second[2 * d + 1];
    }
}

void reduce_row_pair(ReductionState& state, Work2to1& work, std::uint16_t input_width,
                     std::FILE* output) {
    const auto output_width = static_cast<std::uint16_t>(input_width >> 1);
    const std::uint32_t used_width = output_width * 2u;
    pack_index_row(work.packed_colours, work.first_row.data(), used_width, work.first_colours.data());
    pack_index_row(work.packed_colours, work.second_row.data(), used_width, work.second_colours.data());
    sum_row_pair(work.first_colours.data(), work.second_colours.data(), output_width, work.sums.data());
    map_sums_row<4>(state, work.sums.data(), work.output_row.data(), output_width);
    (void)std::fwrite(work.output_row.data(), 1, row_stride(output_width), output);
}

PassResult reduce_2to1(ReductionState& state, Work2to1& work, RowSource& source, std::int32_t biHeight,
                       std::uint16_t input_width, std::FILE* output, RowHook on_row) {
    if (!engine_holds_rows(source, input_width)) return PassResult::too_wide;
    const std::uint32_t used_height =
        engine_sizes(Engine::two_to_one, input_width, biHeight).used_height;
    pack_colour_table(state, work.packed_colours);
    return run_row_groups<2>(state, source, used_height, input_width,
                             {work.first_row.data(), work.second_row.data()}, on_row,
                             [&] { reduce_row_pair(state, work, input_width, output); });
}

}  // namespace glomph
