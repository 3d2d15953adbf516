// SPDX-License-Identifier: GPL-3.0-or-later
// The 3:2 engine: each 3 x 3 block of input pixels becomes 2 x 2 output
// pixels. Input columns 3t, 3t+1, 3t+2 give output columns 2t (corner 3t)
// and 2t+1 (corner 3t+2), both with partner column 3t+1; each output pixel
// is (4 corner + 2 edge + 2 edge + 1 centre) / 9 per gun, remainder dropped.
#include "engines.h"
#include "row_pass.h"

namespace glomph {

bool engine_holds_rows(const RowSource& source, std::uint16_t input_width) {
    return input_width <= max_input_width && row_source_width(source) == input_width;
}

void pack_index_row(const PackedColourTable& packed, const std::uint8_t* indices, std::uint32_t width,
                    GunSums* colours) {
    std::uint32_t i = 0;
    for (; i + 4 <= width; i += 4) {  // four at a time: one table load each, no loop test between
        colours[i] = packed[indices[i]];
        colours[i + 1] = packed[indices[i + 1]];
        colours[i + 2] = packed[indices[i + 2]];
        colours[i + 3] = packed[indices[i + 3]];
    }
    for (; i < width; ++i) colours[i] = packed[indices[i]];
}

void sum_row_triple(const GunSums* first, const GunSums* middle, const GunSums* third,
                    std::uint32_t groups, GunSums* first_sums, GunSums* third_sums) {
    // Input columns 3t, 3t+1, 3t+2 give output columns 2t and 2t+1; the
    // middle row's part (2 edge + 1 centre) is shared by both output rows.
    for (std::uint32_t t = 0; t < groups; ++t) {
        const std::uint32_t left = 3 * t, centre = left + 1, right = left + 2;
        const GunSums middle_left = (middle[left] << 1) + middle[centre];
        const GunSums middle_right = (middle[right] << 1) + middle[centre];
        const GunSums first_centre = first[centre] << 1;
        const GunSums third_centre = third[centre] << 1;
        first_sums[2 * t] = (first[left] << 2) + first_centre + middle_left;
        first_sums[2 * t + 1] = (first[right] << 2) + first_centre + middle_right;
        third_sums[2 * t] = (third[left] << 2) + third_centre + middle_left;
        third_sums[2 * t + 1] = (third[right] << 2) + third_centre + middle_right;
    }
}

void reduce_row_triple(ReductionState& state, Work3to2& work, std::uint16_t input_width,
                       std::FILE* output) {
    const std::uint16_t groups = input_width / 3;
    const std::uint32_t used_width = groups * 3u;
    pack_index_row(work.packed_colours, work.first_row.data(), used_width, work.first_colours.data());
    pack_index_row(work.packed_colours, work.middle_row.data(), used_width, work.middle_colours.data());
    pack_index_row(work.packed_colours, work.third_row.data(), used_width, work.third_colours.data());
    sum_row_triple(work.first_colours.data(), work.middle_colours.data(), work.third_colours.data(),
                   groups, work.first_sums.data(), work.third_sums.data());

    const std::uint16_t output_width = static_cast<std::uint16_t>(groups * 2);
    const std::uint16_t output_stride = row_stride(output_width);
    map_sums_row<9>(state, work.first_sums.data(), work.output_row.data(), output_width);
    (void)std::fwrite(work.output_row.data(), 1, output_stride, output);
    map_sums_row<9>(state, work.third_sums.data(), work.output_row.data(), output_width);
    (void)std::fwrite(work.output_row.data(), 1, output_stride, output);
}

PassResult reduce_3to2(ReductionState& state, Work3to2& work, RowSource& source, std::int32_t biHeight,
                       std::uint16_t input_width, std::FILE* output, RowHook on_row) {
    if (!engine_holds_rows(source, input_width)) return PassResult::too_wide;
    const std::uint32_t used_height =
        engine_sizes(Engine::three_to_two, input_width, biHeight).used_height;
    pack_colour_table(state, work.packed_colours);
    return run_row_groups<3>(state, source, used_height, input_width,
                             {work.first_row.data(), work.middle_row.data(), work.third_row.data()},
                             on_row, [&] { reduce_row_triple(state, work, input_width, output); });
}

}  // namespace glomph
