// SPDX-License-Identifier: GPL-3.0-or-later
// The pass over rows of packed colours.
#include "colour_pass.h"

#include <algorithm>
#include <array>

#include "engine_messages.h"

namespace glomph {

PassSizes pass_sizes(ScaleRatio scale, bool cropped, std::uint32_t input_width,
                     std::uint32_t input_height) {
    PassSizes sizes{scale, cropped, engine_of(scale), input_width, input_height};
    if (cropped) {
        // The console reducers' blocks, at 3:2 unless the scale is 2:1.
        sizes.engine = sizes.engine.value_or(Engine::three_to_two);
        sizes.blocks = blocks_of(*sizes.engine, input_width, input_height);
        return sizes;
    }
    if (sizes.engine) {
        const BlockSizes whole = blocks_of(*sizes.engine, input_width, input_height);
        sizes.blocks.group_rows = whole.group_rows;
        sizes.blocks.column_groups = whole.column_groups;
    }
    sizes.blocks.output_width = scaled_side(input_width, scale);
    sizes.blocks.output_height = scaled_side(input_height, scale);
    sizes.blocks.used_height = input_height;
    return sizes;
}

namespace {

// The output cell (row) that input row `i` starts in, the units it gives
// that cell, and the cell it ends in.
constexpr std::uint32_t first_cell(std::uint64_t i, ScaleRatio scale) {
    return static_cast<std::uint32_t>(i * scale.output / scale.input);
}
constexpr std::uint32_t first_units(std::uint64_t i, ScaleRatio scale) {
    const std::uint64_t start = i * scale.output;
    const std::uint64_t cell_end = (start / scale.input + 1) * scale.input;
    return static_cast<std::uint32_t>(std::min(cell_end, start + scale.output) - start);
}
constexpr std::uint32_t last_cell(std::uint64_t i, ScaleRatio scale) {
    return static_cast<std::uint32_t>(((i + 1) * scale.output - 1) / scale.input);
}

// The words each held input row takes: the palette step's rows end in
// block_taps words of zeros, which the last output columns' taps reach.
std::size_t held_row_words(const PassSizes& sizes) {
    return std::size_t{sizes.input_width} + (sizes.cropped ? 0 : block_taps(sizes.scale));
}

}  // namespace

std::size_t lane_words(const PassSizes& sizes) {
    const std::uint32_t group_rows = sizes.engine ? sizes.blocks.group_rows : 1;
    return group_rows * held_row_words(sizes) + 3 * (std::size_t{sizes.blocks.output_width} + 1);
}

std::size_t pass_bands(const PassSizes& sizes, std::size_t most) {
    if (sizes.cropped || sizes.blocks.output_height == 0) return 0;
    const std::uint32_t blocks = (sizes.blocks.output_height - 1) / sizes.scale.output;
    return blocks == 0 ? 0 : task_count(blocks, least_band_blocks, std::min(most, most_pass_tasks));
}

std::uint64_t pass_row_bytes(const PassSizes& sizes) {
    const std::uint64_t width = sizes.blocks.output_width;
    const std::uint64_t rows = sizeof(GunSums) * sizes.blocks.group_rows * held_row_words(sizes);
    if (sizes.cropped) return rows + sizeof(GunSums) * 2 * width;  // the first and third sums
    // The bands' lanes, for rows at hand.
    const std::uint64_t lanes = sizeof(GunSums) * pass_bands(sizes, most_pass_tasks) * lane_words(sizes);
    // The cell tables, a row summed across, two rows gathered, the leftover column and row.
    return rows + lanes + (sizeof(std::uint32_t) + block_taps(sizes.scale)) * (width + 1) +
           sizeof(GunSums) * ((width + 1) + 2 * (width + 1) + (sizes.blocks.output_height + 1) + width);
}

bool allocate_pass_work(PassWork& work, const PassSizes& sizes) {
    const std::size_t width = sizes.blocks.output_width;
    const std::size_t pixels = width * sizes.blocks.output_height;
    const std::size_t row_words = held_row_words(sizes);
    if (!work.colours.resize(sizes.blocks.group_rows * row_words)) return false;
    if (sizes.cropped) {
        return work.first_sums.resize(width) &&
               (sizes.engine != Engine::three_to_two || work.third_sums.resize(width)) &&
               work.averaged.resize(pixels);
    }
    const std::uint32_t taps = block_taps(sizes.scale);
    if (!work.cell_first_column.resize(width + 1) || !work.cell_units.resize((width + 1) * taps) ||
        !work.across.resize(width + 1) || !work.gathered.resize(2 * (width + 1)) ||
        !work.leftover_column.resize(std::size_t{sizes.blocks.output_height} + 1) ||
        !work.leftover_row.resize(width) || !work.sums.resize(pixels))
        return false;
    for (std::uint32_t r = 0; r < sizes.blocks.group_rows; ++r)
        std::fill_n(work.colours.data() + r * row_words + sizes.input_width, taps, GunSums{0});
    // Cell c covers units [cP, (c + 1)P); input column i covers [iQ, (i + 1)Q).
    const ScaleRatio scale = sizes.scale;
    for (std::uint32_t c = 0; c <= width; ++c) {
        const std::uint64_t start = std::uint64_t{c} * scale.input;
        const std::uint64_t end = start + scale.input;
        const auto first = static_cast<std::uint32_t>(start / scale.output);
        // A leftover cell past the input shares nothing with it: all its
        // weights are 0, and its taps start at column 0, within the row.
        work.cell_first_column.data()[c] = first < sizes.input_width ? first : 0;
        for (std::uint32_t k = 0; k < taps; ++k) {
            const std::uint64_t column = first + k;
            const std::uint64_t from = std::max(start, column * scale.output);
            const std::uint64_t to = std::min(end, (column + 1) * scale.output);
            const bool inside = column < sizes.input_width && to > from;
            work.cell_units.data()[std::size_t{c} * taps + k] =
                static_cast<std::uint8_t>(inside ? to - from : 0);
        }
    }
    return true;
}

namespace {

// ---- The clipping pass: the console reducers' groups and averages.

template <std::uint16_t divisor>
void store_averaged(const GunSums* sums, std::uint32_t width, std::uint32_t* averaged) {
    for (std::uint32_t d = 0; d < width; ++d)
        averaged[d] = pack_averaged(average_colour(sums[d], divisor));
}

// Averages one group whose rows stand in work.colours, first stored row
// first, into output group `group` (counted from the bottom).
void average_group(const PassSizes& sizes, PassWork& work, std::uint32_t group) {
    const std::uint32_t width = sizes.input_width;
    const GunSums* first = work.colours.data();
    const GunSums* second = first + width;
    if (sizes.engine == Engine::three_to_two) {
        sum_row_triple(first, second, second + width, sizes.blocks.column_groups, work.first_sums.data(),
                       work.third_sums.data());
        std::uint32_t* lower = work.averaged.data() + std::size_t{2 * group} * sizes.blocks.output_width;
        store_averaged<9>(work.first_sums.data(), sizes.blocks.output_width, lower);
        store_averaged<9>(work.third_sums.data(), sizes.blocks.output_width,
                          lower + sizes.blocks.output_width);
    } else {
        sum_row_pair(first, second, sizes.blocks.column_groups, work.first_sums.data());
        store_averaged<4>(work.first_sums.data(), sizes.blocks.output_width,
                          work.averaged.data() + std::size_t{group} * sizes.blocks.output_width);
    }
}

bool run_cropped_pass(PictureSource& source, const PassSizes& sizes, PassWork& work,
                      std::string& error) {
    const std::uint32_t groups = sizes.blocks.used_height / sizes.blocks.group_rows;
    GunSums* colours = work.colours.data();
    if (source.bottom_first) {
        // Stored rows from used_height on never reach the output and are not read.
        for (std::uint32_t group = 0; group < groups; ++group) {
            for (std::uint32_t r = 0; r < sizes.blocks.group_rows; ++r) {
                if (!read_row(source, colours + std::size_t{r} * sizes.input_width, error)) return false;
            }
            average_group(sizes, work, group);
        }
        return true;
    }
    // Top row first: the leftover rows come first, then the groups from the
    // top one down, each group's rows from its last stored row back.
    for (std::uint32_t y = sizes.blocks.used_height; y < sizes.input_height; ++y) {
        if (!skip_row(source, error)) return false;
    }
    for (std::uint32_t group = groups; group-- > 0;) {
        for (std::uint32_t r = sizes.blocks.group_rows; r-- > 0;) {
            if (!read_row(source, colours + std::size_t{r} * sizes.input_width, error)) return false;
        }
        average_group(sizes, work, group);
    }
    return true;
}

// ---- The palette step's pass: cells of P x P units on the top-left grid.
//
// Output cells are numbered on each axis from 0 to the output's size; the
// one past the last (the leftover cell) holds the input beyond the last
// pixel's block, and is added to the last pixel once the pass is over. An
// input row gives units to at most two cell rows, gathered in two rows of
// sums (cell row k in gathered row k % 2); a cell row is moved out to the
// sums once no row still to come reaches it.

// The areas of the rows in flight: the pass's own, or a band's (lane_words).
struct RowAreas {
    GunSums* colours;   // the rows read at once, held_row_words each
    GunSums* across;    // one input row summed across: output_width + 1 words
    GunSums* gathered;  // two output rows being gathered, output_width + 1 words each
};

RowAreas own_areas(PassWork& work) {
    return RowAreas{work.colours.data(), work.across.data(), work.gathered.data()};
}

struct Gathering {
    const PassSizes& sizes;
    PassWork& work;
    bool top_first;
    std::int64_t next_cell;  // the next cell row to move out: counting up top first, else down
    RowAreas areas;

    GunSums* cell_row(std::uint32_t cell) {
        return areas.gathered + std::size_t{cell % 2} * (sizes.blocks.output_width + 1);
    }

    void move_out(std::uint32_t cell) {
        GunSums* row = cell_row(cell);
        const std::uint32_t width = sizes.blocks.output_width;
        const std::uint32_t height = sizes.blocks.output_height;
        GunSums* to = cell < height ? work.sums.data() + std::size_t{height - 1 - cell} * width
                                    : work.leftover_row.data();
        std::copy_n(row, width, to);
        work.leftover_column.data()[cell] = row[width];
        std::fill_n(row, width + 1, GunSums{0});
    }

    // Moves out the cell rows that picture row `y` and the rows after it
    // (in the order they come) do not reach.
    void settle_before(std::uint32_t y) {
        if (top_first) {
            for (const std::uint32_t first = first_cell(y, sizes.scale); next_cell < first; ++next_cell)
                move_out(static_cast<std::uint32_t>(next_cell));
        } else {
            for (const std::uint32_t last = last_cell(y, sizes.scale); next_cell > last; --next_cell)
                move_out(static_cast<std::uint32_t>(next_cell));
        }
    }

    void settle_all() {
        if (top_first) {
            for (; next_cell <= sizes.blocks.output_height; ++next_cell)
                move_out(static_cast<std::uint32_t>(next_cell));
        } else {
            for (; next_cell >= 0; --next_cell) move_out(static_cast<std::uint32_t>(next_cell));
        }
    }

    // Each output column from `from_cell` on: the sum of the row's pixels
    // its block touches, each times the units they share (`taps` of them,
    // or `runtime_taps` when 0).
    template <std::uint32_t taps>
    void sum_across(const GunSums* row, std::uint32_t from_cell, std::uint32_t runtime_taps) {
        const std::uint32_t count = taps != 0 ? taps : runtime_taps;
        const std::uint32_t* firsts = work.cell_first_column.data();
        const std::uint8_t* units = work.cell_units.data();
        GunSums* across = areas.across;
        for (std::uint32_t c = from_cell; c <= sizes.blocks.output_width; ++c) {
            const GunSums* in = row + firsts[c];
            const std::uint8_t* weights = units + std::size_t{c} * count;
            GunSums sum = 0;
            for (std::uint32_t k = 0; k < count; ++k) sum += in[k] * weights[k];
            across[c] = sum;
        }
    }

    // Sums input row `y` across the cells from column cell `from_cell` on
    // (a cell whose block starts at an input column's edge) and adds them,
    // weighted by the row's units in each cell row, to the gathered rows.
    void add_row(const GunSums* row, std::uint32_t y, std::uint32_t from_cell) {
        const ScaleRatio scale = sizes.scale;
        const std::uint32_t width = sizes.blocks.output_width;
        switch (const std::uint32_t taps = block_taps(scale)) {
        case 1: sum_across<1>(row, from_cell, taps); break;
        case 2: sum_across<2>(row, from_cell, taps); break;
        case 3: sum_across<3>(row, from_cell, taps); break;
        default: sum_across<0>(row, from_cell, taps); break;
        }
        const GunSums* across = areas.across;
        const std::uint32_t cell = first_cell(y, scale);
        const GunSums upper_units = first_units(y, scale);
        const GunSums lower_units = scale.output - upper_units;
        GunSums* upper = cell_row(cell);
        for (std::uint32_t x = from_cell; x <= width; ++x) upper[x] += across[x] * upper_units;
        if (lower_units == 0) return;
        GunSums* lower = cell_row(cell + 1);
        for (std::uint32_t x = from_cell; x <= width; ++x) lower[x] += across[x] * lower_units;
    }

    // A whole group of rows at 3:2 or 2:1, standing in work.colours top row
    // first: the whole blocks by the core's kernel, the rest by add_row.
    void add_group(std::uint32_t group) {
        const std::size_t width = held_row_words(sizes);
        const GunSums* first = areas.colours;
        const std::uint32_t top = group * sizes.blocks.group_rows;
        if (sizes.engine == Engine::three_to_two) {
            sum_row_triple(first, first + width, first + 2 * width, sizes.blocks.column_groups,
                           cell_row(2 * group), cell_row(2 * group + 1));
        } else {
            sum_row_pair(first, first + width, sizes.blocks.column_groups, cell_row(group));
        }
        // The columns past the whole blocks, from the cell that starts where they end.
        const std::uint32_t from_cell = sizes.engine == Engine::three_to_two
                                            ? 2 * sizes.blocks.column_groups
                                            : sizes.blocks.column_groups;
        for (std::uint32_t r = 0; r < sizes.blocks.group_rows; ++r)
            add_row(first + r * width, top + r, from_cell);
    }
};

// Per-lane sums too large for 16 bits: a last pixel with its leftover.
struct WideSums {
    std::array<std::uint32_t, 4> lanes{};

    void add(GunSums sum) {
        for (unsigned g = 0; g < 4; ++g)
            lanes[g] += static_cast<std::uint32_t>((sum >> (16 * g)) & 0xFFFF);
    }
};

// The sums of `area` units brought to the whole block's `full` units: each
// lane the nearest to sum * full / area among those that round (as
// rounded_colour does) to the level of the exact average sum / area.
GunSums to_block_scale(const WideSums& wide, std::uint64_t area, std::uint64_t full) {
    GunSums scaled = 0;
    for (unsigned g = 0; g < 4; ++g) {
        const std::uint64_t sum = wide.lanes[g];
        const std::uint64_t level = (2 * sum + area) / (2 * area);
        const std::uint64_t nearest = (2 * sum * full + area) / (2 * area);
        const std::uint64_t lowest = level * full >= full / 2 ? level * full - full / 2 : 0;
        const std::uint64_t highest = level * full + full - full / 2 - 1;
        scaled |= std::clamp(nearest, lowest, highest) << (16 * g);
    }
    return scaled;
}

// Adds the leftover cells to the last column and row, at the block's scale.
void fold_leftovers(const PassSizes& sizes, PassWork& work) {
    const std::uint32_t p = sizes.scale.input;
    const std::uint32_t width = sizes.blocks.output_width;
    const std::uint32_t height = sizes.blocks.output_height;
    const std::uint64_t full = sum_divisor(sizes.scale);
    // The units of the last column across and of the last row down.
    const std::uint64_t last_width =
        std::uint64_t{sizes.input_width} * sizes.scale.output - std::uint64_t{width - 1} * p;
    const std::uint64_t last_height =
        std::uint64_t{sizes.input_height} * sizes.scale.output - std::uint64_t{height - 1} * p;
    GunSums* sums = work.sums.data();
    const GunSums* leftover_column = work.leftover_column.data();
    const GunSums* leftover_row = work.leftover_row.data();
    GunSums* last_row = sums;  // stored first
    if (last_height != p) {
        for (std::uint32_t x = 0; x + 1 < width; ++x) {
            WideSums wide;
            wide.add(last_row[x]);
            wide.add(leftover_row[x]);
            last_row[x] = to_block_scale(wide, p * last_height, full);
        }
    }
    if (last_width == p && last_height == p) return;
    for (std::uint32_t y = 0; y < height; ++y) {
        GunSums& pixel = sums[std::size_t{height - 1 - y} * width + width - 1];
        WideSums wide;
        wide.add(pixel);
        wide.add(leftover_column[y]);
        std::uint64_t area = last_width * p;
        if (y + 1 == height) {
            wide.add(leftover_row[width - 1]);
            wide.add(leftover_column[height]);
            area = last_width * last_height;
        }
        pixel = to_block_scale(wide, area, full);
    }
}

// The palette step's pass over rows at hand: the superblocks of P input
// rows (Q output rows) above the last output row's, in bands through the
// tasks, each band gathering its own rows in a lane of its own; then the
// rest, the last output row and the leftover cells, as any pass does.
bool run_split_pass(const PictureSource& source, const PassSizes& sizes, PassWork& work,
                    const TaskHook& tasks, std::string& error) {
    const std::uint32_t p = sizes.scale.input;
    const std::uint32_t q = sizes.scale.output;
    const std::uint32_t blocks = (sizes.blocks.output_height - 1) / q;
    const std::size_t bands = pass_bands(sizes, tasks.most);
    const std::size_t width = held_row_words(sizes);
    const std::size_t lane = lane_words(sizes);
    const std::uint32_t group_rows = sizes.engine ? sizes.blocks.group_rows : 1;
    if (!work.lanes.resize(bands * lane)) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    // Gathers input rows [from, to), from a group's first row, into the
    // cells they reach, moving out those that the later rows do not.
    const auto gather = [&](Gathering& gathering, std::uint32_t from, std::uint32_t to) {
        std::fill_n(gathering.areas.gathered, 2 * (std::size_t{sizes.blocks.output_width} + 1), GunSums{0});
        for (std::uint32_t r = 0; r < group_rows; ++r)
            std::fill_n(gathering.areas.colours + r * width + sizes.input_width,
                        width - sizes.input_width, GunSums{0});
        std::uint32_t y = from;
        for (; sizes.engine && y + group_rows <= to; y += group_rows) {
            gathering.settle_before(y);
            for (std::uint32_t r = 0; r < group_rows; ++r)
                row_at(source, y + r, gathering.areas.colours + r * width);
            gathering.add_group(y / group_rows);
        }
        for (; y < to; ++y) {
            gathering.settle_before(y);
            row_at(source, y, gathering.areas.colours);
            gathering.add_row(gathering.areas.colours, y, 0);
        }
    };
    const bool banded = run_tasks(tasks, bands, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(piece_start(blocks, bands, band));
        const auto end = static_cast<std::uint32_t>(piece_start(blocks, bands, band + 1));
        GunSums* areas = work.lanes.data() + band * lane;
        const std::size_t output_words = std::size_t{sizes.blocks.output_width} + 1;
        Gathering gathering{
            sizes, work, true, std::int64_t{first} * q,
            RowAreas{areas, areas + group_rows * width, areas + group_rows * width + output_words}};
        gather(gathering, first * p, end * p);
        gathering.settle_before(end * p);
    });
    if (!banded) {
        error = std::string(messages::tasks_not_run);
        return false;
    }
    Gathering gathering{sizes, work, true, std::int64_t{blocks} * q, own_areas(work)};
    gather(gathering, blocks * p, sizes.input_height);
    gathering.settle_all();
    fold_leftovers(sizes, work);
    return true;
}

bool run_palette_pass(PictureSource& source, const PassSizes& sizes, PassWork& work,
                      std::string& error) {
    const std::size_t width = held_row_words(sizes);
    const std::uint32_t height = sizes.input_height;
    Gathering gathering{sizes, work, !source.bottom_first,
                        source.bottom_first ? std::int64_t{sizes.blocks.output_height} : 0, own_areas(work)};
    std::fill_n(work.gathered.data(), work.gathered.size(), GunSums{0});
    GunSums* colours = work.colours.data();
    const std::uint32_t group_rows = sizes.engine ? sizes.blocks.group_rows : 1;
    const std::uint32_t groups = sizes.engine ? height / group_rows : 0;
    const std::uint32_t grouped = groups * group_rows;  // picture rows from the top taken in groups
    const auto add_single = [&](std::uint32_t y) {
        gathering.settle_before(y);
        if (!read_row(source, colours, error)) return false;
        gathering.add_row(colours, y, 0);
        return true;
    };
    const auto add_group = [&](std::uint32_t group) {
        const std::uint32_t top = group * group_rows;
        gathering.settle_before(gathering.top_first ? top : top + group_rows - 1);
        for (std::uint32_t r = 0; r < group_rows; ++r) {
            const std::uint32_t place = gathering.top_first ? r : group_rows - 1 - r;
            if (!read_row(source, colours + place * width, error)) return false;
        }
        gathering.add_group(group);
        return true;
    };
    if (gathering.top_first) {
        for (std::uint32_t group = 0; group < groups; ++group)
            if (!add_group(group)) return false;
        for (std::uint32_t y = grouped; y < height; ++y)
            if (!add_single(y)) return false;
    } else {
        for (std::uint32_t y = height; y-- > grouped;)
            if (!add_single(y)) return false;
        for (std::uint32_t group = groups; group-- > 0;)
            if (!add_group(group)) return false;
    }
    gathering.settle_all();
    fold_leftovers(sizes, work);
    return true;
}

}  // namespace

bool run_colour_pass(PictureSource& source, const PassSizes& sizes, PassWork& work,
                     const TaskHook& tasks, std::string& error) {
    if (sizes.cropped) return run_cropped_pass(source, sizes, work, error);
    if (!source.bottom_first && rows_at_hand(source) && sizes.blocks.output_height > 0)
        return run_split_pass(source, sizes, work, tasks, error);
    return run_palette_pass(source, sizes, work, error);
}

}  // namespace glomph
