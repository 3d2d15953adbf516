// SPDX-License-Identifier: GPL-3.0-or-later
// The pass over rows of packed colours.
#include "colour_pass.h"

PassSizes pass_sizes(Engine engine, std::uint32_t input_width, std::uint32_t input_height) {
    const BlockSizes blocks = blocks_of(engine, input_width, input_height);
    return PassSizes{engine,
                     input_width,
                     input_height,
                     blocks.group_rows,
                     blocks.column_groups,
                     blocks.output_width,
                     blocks.output_height,
                     blocks.used_height};
}

bool allocate_pass_work(PassWork& work, const PassSizes& sizes, bool keep_sums) {
    work.keeps_sums = keep_sums;
    const std::size_t pixels = std::size_t{sizes.output_width} * sizes.output_height;
    if (!work.colours.resize(std::size_t{sizes.group_rows} * sizes.input_width)) return false;
    // The sums go straight into work.sums; the rows of sums are for averaging.
    if (keep_sums) return work.sums.resize(pixels);
    return work.first_sums.resize(sizes.output_width) &&
           (sizes.engine != Engine::three_to_two || work.third_sums.resize(sizes.output_width)) &&
           work.averaged.resize(pixels);
}

namespace {

template <std::uint16_t divisor>
void store_averaged(const GunSums* sums, std::uint32_t width, std::uint32_t* averaged) {
    for (std::uint32_t d = 0; d < width; ++d)
        averaged[d] = pack_averaged(average_colour(sums[d], divisor));
}

// Sums one group whose rows stand in work.colours, first stored row first,
// into output group `group` (counted from the bottom).
void reduce_group(const PassSizes& sizes, PassWork& work, std::uint32_t group) {
    const std::uint32_t width = sizes.input_width;
    const GunSums* first = work.colours.data();
    const GunSums* second = first + width;
    if (work.keeps_sums) {
        GunSums* lower =
            work.sums.data() + std::size_t{group} * (sizes.group_rows - 1) * sizes.output_width;
        if (sizes.engine == Engine::three_to_two) {
            sum_row_triple(first, second, second + width, sizes.column_groups, lower,
                           lower + sizes.output_width);
        } else {
            sum_row_pair(first, second, sizes.column_groups, lower);
        }
    } else if (sizes.engine == Engine::three_to_two) {
        sum_row_triple(first, second, second + width, sizes.column_groups, work.first_sums.data(),
                       work.third_sums.data());
        std::uint32_t* lower = work.averaged.data() + std::size_t{2 * group} * sizes.output_width;
        store_averaged<9>(work.first_sums.data(), sizes.output_width, lower);
        store_averaged<9>(work.third_sums.data(), sizes.output_width, lower + sizes.output_width);
    } else {
        sum_row_pair(first, second, sizes.column_groups, work.first_sums.data());
        store_averaged<4>(work.first_sums.data(), sizes.output_width,
                          work.averaged.data() + std::size_t{group} * sizes.output_width);
    }
}

}  // namespace

bool run_colour_pass(PictureSource& source, const PassSizes& sizes, PassWork& work, std::string& error) {
    const std::uint32_t groups = sizes.used_height / sizes.group_rows;
    GunSums* colours = work.colours.data();
    if (source.bottom_first) {
        // Stored rows from used_height on never reach the output and are not read.
        for (std::uint32_t group = 0; group < groups; ++group) {
            for (std::uint32_t r = 0; r < sizes.group_rows; ++r) {
                if (!read_row(source, colours + std::size_t{r} * sizes.input_width, error)) return false;
            }
            reduce_group(sizes, work, group);
        }
        return true;
    }
    // Top row first: the leftover rows come first, then the groups from the
    // top one down, each group's rows from its last stored row back.
    for (std::uint32_t y = sizes.used_height; y < sizes.input_height; ++y) {
        if (!skip_row(source, error)) return false;
    }
    for (std::uint32_t group = groups; group-- > 0;) {
        for (std::uint32_t r = sizes.group_rows; r-- > 0;) {
            if (!read_row(source, colours + std::size_t{r} * sizes.input_width, error)) return false;
        }
        reduce_group(sizes, work, group);
    }
    return true;
}
