// The 3:2 engine: each 3 x 3 block of input pixels becomes 2 x 2 output
// pixels. Input columns 3t, 3t+1, 3t+2 give output columns 2t (corner 3t)
// and 2t+1 (corner 3t+2), both with partner column 3t+1; each output pixel
// is (4 corner + 2 edge + 2 edge + 1 centre) / 9 per gun, remainder dropped.
#include "engines.h"

namespace {

GunSums weighted(const RgbTriple& corner, const RgbTriple& partner, std::uint16_t corner_weight) {
    const auto partner_weight = static_cast<std::uint16_t>(corner_weight / 2);
    return GunSums{static_cast<std::uint16_t>(corner_weight * corner.red + partner_weight * partner.red),
                   static_cast<std::uint16_t>(corner_weight * corner.green + partner_weight * partner.green),
                   static_cast<std::uint16_t>(corner_weight * corner.blue + partner_weight * partner.blue)};
}

void add_sums(GunSums& into, const GunSums& from) {
    into.red = static_cast<std::uint16_t>(into.red + from.red);
    into.green = static_cast<std::uint16_t>(into.green + from.green);
    into.blue = static_cast<std::uint16_t>(into.blue + from.blue);
}

// Maps one row of sums (already divided by nothing) and appends it.
void write_output_row(ReductionState& state, Work3to2& work, const GunSums* sums,
                      std::uint16_t output_width, std::uint16_t output_stride, std::FILE* output) {
    for (std::uint16_t d = 0; d < output_width; ++d) {
        const RgbTriple average{static_cast<std::uint8_t>(sums[d].red / 9),
                                static_cast<std::uint8_t>(sums[d].green / 9),
                                static_cast<std::uint8_t>(sums[d].blue / 9)};
        if (const auto index = map_colour(state, average)) work.output_row[d] = *index;
    }
    (void)std::fwrite(work.output_row.data(), 1, output_stride, output);
}

}  // namespace

EngineSizes sizes_3to2(std::int32_t biWidth, std::int32_t biHeight) {
    const auto input_width = static_cast<std::uint16_t>(biWidth);
    const auto output_width = static_cast<std::uint16_t>(input_width / 3 * 2);
    const auto height = static_cast<std::uint32_t>(biHeight);
    return EngineSizes{input_width, row_stride(input_width), output_width, row_stride(output_width),
                       height / 3 * 3, height / 3 * 2};
}

void reduce_row_triple(ReductionState& state, Work3to2& work, std::uint16_t input_width,
                       std::FILE* output) {
    const auto& table = state.InputColourTable;
    const std::uint16_t used_width = static_cast<std::uint16_t>(input_width / 3 * 3);
    const std::uint16_t output_width = static_cast<std::uint16_t>(used_width / 3 * 2);
    std::uint16_t d = 0;
    for (std::uint16_t i = 0; i < used_width; ++i) {
        if (i % 3 == 1) continue;
        const std::uint16_t n = (i % 3 == 0) ? i + 1 : i - 1;
        work.first_sums[d] = weighted(table[work.first_row[i]], table[work.first_row[n]], 4);
        work.middle_sums[d] = weighted(table[work.middle_row[i]], table[work.middle_row[n]], 2);
        work.third_sums[d] = weighted(table[work.third_row[i]], table[work.third_row[n]], 4);
        ++d;
    }
    for (d = 0; d < output_width; ++d) {
        add_sums(work.first_sums[d], work.middle_sums[d]);
        add_sums(work.third_sums[d], work.middle_sums[d]);
    }
    const std::uint16_t output_stride = row_stride(output_width);
    write_output_row(state, work, work.first_sums.data(), output_width, output_stride, output);
    write_output_row(state, work, work.third_sums.data(), output_width, output_stride, output);
}

void reduce_3to2(ReductionState& state, Work3to2& work, RowSource& source, std::int32_t biHeight,
                 std::uint16_t input_width, std::FILE* output, RowHook on_row) {
    const std::uint32_t used_height = static_cast<std::uint32_t>(biHeight) / 3 * 3;
    std::uint8_t* const rows[3] = {work.first_row.data(), work.middle_row.data(), work.third_row.data()};
    for (std::uint32_t k = 0; k < used_height; k += 3) {
        for (std::uint32_t r = 0; r < 3; ++r) {
            if (on_row != nullptr) on_row(k + r + 1);
            fetch_row(source, k + r, rows[r]);
            count_row(state, rows[r], input_width);
        }
        reduce_row_triple(state, work, input_width, output);
        if (state.palette_overflow != 0) return;
    }
}
