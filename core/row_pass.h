// SPDX-License-Identifier: GPL-3.0-or-later
// The row pass both engines share: fetch stored rows a group at a time,
// count them in the histogram, reduce the group, stop after the group that
// raised palette_overflow, or before reducing a group one of whose rows
// could not be reached. Rows from used_height on are never fetched.
#pragma once

#include <array>
#include <cstdint>

#include "engines.h"

namespace glomph {

template <std::size_t group_size, typename ReduceGroup>
PassResult run_row_groups(ReductionState& state, RowSource& source, std::uint32_t used_height,
                          std::uint16_t input_width, const std::array<std::uint8_t*, group_size>& rows,
                          const RowHook& on_row, ReduceGroup reduce_group) {
    for (std::uint32_t k = 0; k < used_height; k += group_size) {
        for (std::uint32_t r = 0; r < group_size; ++r) {
            announce_row(on_row, k + r + 1);
            if (!fetch_row(source, k + r, rows[r])) return PassResult::row_unreachable;
            count_row(state, rows[r], input_width);
        }
        reduce_group();
        if (state.palette_overflow != 0) return PassResult::ran;
    }
    return PassResult::ran;
}

}  // namespace glomph
