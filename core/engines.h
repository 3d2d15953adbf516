// SPDX-License-Identifier: GPL-3.0-or-later
// The two reduction engines. Both stream: stored rows are fetched a group at
// a time, reduced, and each output row is appended to the output stream at
// once, output_stride bytes with zero fill. Every division drops its
// remainder; there is no rounding.
//
// 3:2 — each 3 x 3 block becomes 2 x 2 pixels, each the sum of four input
//       colours weighted 4, 2, 2, 1, divided by 9.
// 2:1 — each 2 x 2 block becomes one pixel, the sum of its four colours
//       shifted right by 2.
//
// A pass stops after the group during which palette_overflow was raised;
// that group's rows are still written in full.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "colour_mapping.h"
#include "row_source.h"

namespace glomph {

// Sizes of one run, derived from the input's biWidth and biHeight.
struct EngineSizes {
    std::uint16_t input_width;
    std::uint16_t input_stride;
    std::uint16_t output_width;
    std::uint16_t output_stride;
    std::uint32_t used_height;
    std::uint32_t output_height;
};

// The block arithmetic of either engine for a picture of any size: stored
// rows per group, input column groups per row, the output's size, and the
// stored rows that reach it (leftover rows at the top and columns at the
// right are never reduced). The console sizes above and glomph's pass
// sizes are both made from it.
struct BlockSizes {
    std::uint32_t group_rows;
    std::uint32_t column_groups;
    std::uint32_t output_width;
    std::uint32_t output_height;
    std::uint32_t used_height;
};

constexpr BlockSizes blocks_3to2(std::uint32_t width, std::uint32_t height) {
    return BlockSizes{3, width / 3, width / 3 * 2, height / 3 * 2, height / 3 * 3};
}
constexpr BlockSizes blocks_2to1(std::uint32_t width, std::uint32_t height) {
    return BlockSizes{2, width / 2, width / 2, height / 2, height / 2 * 2};
}

// The two engines, by the ratio of their input's side to their output's.
enum class Engine : std::uint8_t { three_to_two, two_to_one };

constexpr BlockSizes blocks_of(Engine engine, std::uint32_t width, std::uint32_t height) {
    return engine == Engine::three_to_two ? blocks_3to2(width, height) : blocks_2to1(width, height);
}

// The divisor of the engine's block sums: 9 for 3:2 (weights 4, 2, 2, 1),
// 4 for 2:1.
constexpr std::uint16_t sum_divisor(Engine engine) { return engine == Engine::three_to_two ? 9 : 4; }

// A console run's sizes from its engine's blocks: 16-bit widths and the
// stored row sizes that go with them.
constexpr EngineSizes engine_sizes_of(std::uint16_t input_width, const BlockSizes& blocks) {
    const auto output_width = static_cast<std::uint16_t>(blocks.output_width);
    return EngineSizes{input_width,        row_stride(input_width),
                       output_width,       row_stride(output_width),
                       blocks.used_height, blocks.output_height};
}

// A console run's sizes for the input's biWidth and biHeight.
constexpr EngineSizes engine_sizes(Engine engine, std::int32_t biWidth, std::int32_t biHeight) {
    const auto input_width = static_cast<std::uint16_t>(biWidth);
    return engine_sizes_of(input_width,
                           blocks_of(engine, input_width, static_cast<std::uint32_t>(biHeight)));
}

// Progress hook: the 1-based number of each stored row just before it is
// fetched, handed to `announce` with the caller's `context`. A hook without
// `announce` is silent.
struct RowHook {
    void (*announce)(void* context, std::uint32_t row_number) = nullptr;
    void* context = nullptr;
};

inline void announce_row(const RowHook& hook, std::uint32_t row_number) {
    if (hook.announce != nullptr) hook.announce(hook.context, row_number);
}

// The red, green and blue sums of one output pixel as three unsigned 16-bit
// lanes of one word: red in bits 0-15, green in 16-31, blue in 32-47. No sum
// exceeds 9 x 255, so adding and doubling words never carries between lanes.
using GunSums = std::uint64_t;
using PackedColourTable = std::array<GunSums, palette_size>;

constexpr GunSums pack_colour(const RgbTriple& colour) {
    return GunSums{colour.red} | (GunSums{colour.green} << 16) | (GunSums{colour.blue} << 32);
}

// Each lane divided by `divisor` (remainder dropped): the averaged colour.
constexpr RgbTriple average_colour(GunSums sum, std::uint16_t divisor) {
    return RgbTriple{static_cast<std::uint8_t>((sum & 0xFFFF) / divisor),
                     static_cast<std::uint8_t>(((sum >> 16) & 0xFFFF) / divisor),
                     static_cast<std::uint8_t>(((sum >> 32) & 0xFFFF) / divisor)};
}

// Maps a row of sums to output indices: each lane divided by `divisor`,
// then map_colour. A sum equal to the one before maps to the same entry, so
// a run of one colour (the common case in screen shots) skips the division
// and the search. A pixel that gets no index keeps its old byte.
template <std::uint16_t divisor>
void map_sums_row(ReductionState& state, const GunSums* sums, std::uint8_t* output_row,
                  std::uint32_t output_width) {
    GunSums previous_sum = ~GunSums{0};  // no sum has this value
    std::uint8_t previous_index = 0;
    for (std::uint32_t d = 0; d < output_width; ++d) {
        if (sums[d] == previous_sum) {
            ++state.output_palette.counts[previous_index];
            output_row[d] = previous_index;
            continue;
        }
        if (const auto index = map_colour(state, average_colour(sums[d], divisor))) {
            output_row[d] = *index;
            previous_sum = sums[d];
            previous_index = *index;
        } else {
            previous_sum = ~GunSums{0};
        }
    }
}

// InputColourTable as GunSums, one word per index. A run packs it once,
// before its first row.
inline void pack_colour_table(const ReductionState& state, PackedColourTable& packed) {
    for (std::size_t x = 0; x < palette_size; ++x) packed[x] = pack_colour(state.InputColourTable[x]);
}

// The kernels, on rows of packed colours. They neither map nor write, so
// any caller with rows of its own width can use them.

// One row of packed colours from palette indices, through the run's packed colour table.
void pack_index_row(const PackedColourTable& packed, const std::uint8_t* indices, std::uint32_t width,
                    GunSums* colours);
// 3:2 block sums: three stored rows of packed colours, each at least 3*groups wide, give
// the sums of the two output rows (2*groups wide each, weights 4,2,2,1, not yet divided by 9):
// first_sums from rows first+middle, third_sums from rows third+middle.
void sum_row_triple(const GunSums* first, const GunSums* middle, const GunSums* third,
                    std::uint32_t groups, GunSums* first_sums, GunSums* third_sums);
// 2:1 block sums: two stored rows, each at least 2*groups wide, give one row of
// groups sums (not yet divided by 4).
void sum_row_pair(const GunSums* first, const GunSums* second, std::uint32_t groups, GunSums* sums);

// Work areas of the 3:2 engine, sized for the 800-pixel width limit.
struct Work3to2 {
    PackedColourTable packed_colours;  // the run's colour table, packed once
    std::array<GunSums, max_input_width> first_colours;
    std::array<GunSums, max_input_width> middle_colours;
    std::array<GunSums, max_input_width> third_colours;
    std::array<GunSums, max_input_width> first_sums;
    std::array<GunSums, max_input_width> third_sums;
    std::array<std::uint8_t, max_input_width> output_row;
    std::array<std::uint8_t, max_input_width> first_row;
    std::array<std::uint8_t, max_input_width> middle_row;
    std::array<std::uint8_t, max_input_width> third_row;
};

// Work areas of the 2:1 engine.
struct Work2to1 {
    PackedColourTable packed_colours;  // the run's colour table, packed once
    std::array<GunSums, max_input_width> first_colours;
    std::array<GunSums, max_input_width> second_colours;
    std::array<GunSums, max_input_width / 2> sums;
    std::array<std::uint8_t, max_input_width / 2> output_row;
    std::array<std::uint8_t, max_input_width> first_row;
    std::array<std::uint8_t, max_input_width> second_row;
};

// Computes the two output rows of one row triple and appends both. The
// run's table must already stand in work.packed_colours.
void reduce_row_triple(ReductionState& state, Work3to2& work, std::uint16_t input_width,
                       std::FILE* output);

// Whether a pass can run at this width: the work areas hold rows of
// max_input_width (800) columns, the largest the header rules accept, and
// the source must give rows of the pass's width. A pass that cannot run
// fetches, counts and writes nothing.
bool engine_holds_rows(const RowSource& source, std::uint16_t input_width);

// How a pass ended. A pass that ran stopped after its last group or after
// the group that raised palette_overflow (the caller reads the flag).
enum class PassResult : std::uint8_t {
    ran,
    too_wide,         // engine_holds_rows refused: nothing fetched, counted or written
    row_unreachable,  // the source could not reach a row: its group was neither reduced nor written
};

// The row-triple pass over stored rows 0 .. used_height-1.
[[nodiscard]] PassResult reduce_3to2(ReductionState& state, Work3to2& work, RowSource& source,
                                     std::int32_t biHeight, std::uint16_t input_width, std::FILE* output,
                                     RowHook on_row);

// Computes the output row of one row pair and appends it; the table must
// already stand in work.packed_colours.
void reduce_row_pair(ReductionState& state, Work2to1& work, std::uint16_t input_width,
                     std::FILE* output);

// The row-pair pass over stored rows 0 .. used_height-1.
[[nodiscard]] PassResult reduce_2to1(ReductionState& state, Work2to1& work, RowSource& source,
                                     std::int32_t biHeight, std::uint16_t input_width, std::FILE* output,
                                     RowHook on_row);

}  // namespace glomph
