// The 3:2 engine: each 3 x 3 block of input pixels becomes 2 x 2 output
// pixels. Input columns 3t, 3t+1, 3t+2 give output columns 2t (corner 3t)
// and 2t+1 (corner 3t+2), both with partner column 3t+1; each output pixel
// is (4 corner + 2 edge + 2 edge + 1 centre) / 9 per gun, remainder dropped.
#include "engines.h"
#include "row_pass.h"

EngineSizes sizes_3to2(std::int32_t biWidth, std::int32_t biHeight) {
    const auto input_width = static_cast<std::uint16_t>(biWidth);
    const auto output_width = static_cast<std::uint16_t>(input_width / 3 * 2);
    const auto height = static_cast<std::uint32_t>(biHeight);
    return EngineSizes{input_width, row_stride(input_width), output_width, row_stride(output_width),
                       height / 3 * 3, height / 3 * 2};
}

void reduce_row_triple(ReductionState& state, Work3to2& work, std::uint16_t input_width,
                       std::FILE* output) {
    const PackedColourTable& packed = work.packed_colours;
    pack_colour_table(state, work.packed_colours);
    const auto C = [&packed](std::uint8_t index) { return packed[index]; };

    // Input columns 3t, 3t+1, 3t+2 give output columns 2t and 2t+1.
    const std::uint16_t groups = input_width / 3;
    const std::uint8_t* first = work.first_row.data();
    const std::uint8_t* middle = work.middle_row.data();
    const std::uint8_t* third = work.third_row.data();
    for (std::uint16_t t = 0; t < groups; ++t) {
        const std::uint16_t left = 3 * t, centre = left + 1, right = left + 2;
        const GunSums first_centre = C(first[centre]) << 1;
        const GunSums middle_centre = C(middle[centre]);
        const GunSums third_centre = C(third[centre]) << 1;
        work.first_sums[2 * t] = (C(first[left]) << 2) + first_centre;
        work.first_sums[2 * t + 1] = (C(first[right]) << 2) + first_centre;
        work.middle_sums[2 * t] = (C(middle[left]) << 1) + middle_centre;
        work.middle_sums[2 * t + 1] = (C(middle[right]) << 1) + middle_centre;
        work.third_sums[2 * t] = (C(third[left]) << 2) + third_centre;
        work.third_sums[2 * t + 1] = (C(third[right]) << 2) + third_centre;
    }
    const std::uint16_t output_width = static_cast<std::uint16_t>(groups * 2);
    for (std::uint16_t d = 0; d < output_width; ++d) {
        work.first_sums[d] += work.middle_sums[d];
        work.third_sums[d] += work.middle_sums[d];
    }
    const std::uint16_t output_stride = row_stride(output_width);
    map_sums_row<9>(state, work.first_sums.data(), work.output_row.data(), output_width);
    (void)std::fwrite(work.output_row.data(), 1, output_stride, output);
    map_sums_row<9>(state, work.third_sums.data(), work.output_row.data(), output_width);
    (void)std::fwrite(work.output_row.data(), 1, output_stride, output);
}

void reduce_3to2(ReductionState& state, Work3to2& work, RowSource& source, std::int32_t biHeight,
                 std::uint16_t input_width, std::FILE* output, RowHook on_row) {
    const std::uint32_t used_height = sizes_3to2(input_width, biHeight).used_height;
    run_row_groups<3>(state, source, used_height, input_width,
                      {work.first_row.data(), work.middle_row.data(), work.third_row.data()}, on_row,
                      [&] { reduce_row_triple(state, work, input_width, output); });
}
