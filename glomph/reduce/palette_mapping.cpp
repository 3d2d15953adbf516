// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping pixels to the chosen palette.
#include "palette_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "colour_pass.h"
#include "engine_messages.h"
#include "palette_nearest.h"

namespace glomph {

namespace {

// What entry_of_colour holds for a histogram colour: below `cached`, the
// entry that is the colour itself; from `cached` on, the entry nearest to
// every average that rounds to the colour, plus `cached`; or one of the
// states of a colour whose pixels each need a search.
constexpr std::uint16_t cached = 0x100;
constexpr std::uint16_t searched_once = 0xFFFD;  // its second pixel tries a cell's search
constexpr std::uint16_t unsure = 0xFFFE;         // the cell has no one nearest entry
constexpr std::uint16_t no_entry = 0xFFFF;       // no pixel seen yet

struct Lanes {
    std::int32_t red, green, blue, transparency;
};

constexpr Lanes lanes_of(GunSums sum) {
    return Lanes{static_cast<std::int32_t>(sum & 0xFFFF),
                 static_cast<std::int32_t>((sum >> 16) & 0xFFFF),
                 static_cast<std::int32_t>((sum >> 32) & 0xFFFF),
                 static_cast<std::int32_t>((sum >> 48) & 0xFFFF)};
}

std::int64_t squared_distance(Lanes lanes, const ChosenPalette& palette, std::uint8_t index,
                              std::int32_t scale) {
    const RgbTriple entry = palette.colours[index];
    const std::int64_t r = lanes.red - entry.red * scale;
    const std::int64_t g = lanes.green - entry.green * scale;
    const std::int64_t b = lanes.blue - entry.blue * scale;
    const std::int64_t t = lanes.transparency - palette.transparency[index] * scale;
    return r * r + g * g + b * b + t * t;
}

// The entry of a pixel that is not exact: the nearest to its average.
// A colour seen for the second time has its cell searched once, so that
// its further pixels (averages that round to it) need no search when one
// entry is nearest to them all: the same entry the search finds.
NearestEntry nearest_of_pixel(Lanes lanes, std::uint16_t& slot, const ChosenPalette& palette,
                              const NearestPalette& nearest, std::uint16_t divisor) {
    if (slot == searched_once) {
        const std::int32_t scale = divisor;
        const auto centre = [&](std::int32_t lane) { return (lane + scale / 2) / scale * scale; };
        const std::optional<std::uint8_t> entry =
            nearest_entry_of_cell(nearest, centre(lanes.red), centre(lanes.green), centre(lanes.blue),
                                  centre(lanes.transparency), divisor / 2);
        slot = entry ? static_cast<std::uint16_t>(cached + *entry) : unsure;
    }
    if (slot >= cached && slot < cached + 256) {
        const auto index = static_cast<std::uint8_t>(slot - cached);
        return NearestEntry{index, squared_distance(lanes, palette, index, divisor)};
    }
    if (slot == no_entry) slot = searched_once;
    return nearest_entry(nearest, lanes.red, lanes.green, lanes.blue, lanes.transparency);
}

// Each histogram colour that is an entry, with that entry; the pixels of
// those colours.
std::uint64_t mark_exact_entries(const ChosenPalette& palette, const ColourHistogram& histogram,
                                 const std::uint64_t* seen, std::uint16_t* entry_of_colour) {
    std::fill_n(entry_of_colour, histogram.distinct, no_entry);
    std::uint64_t exact_pixels = 0;
    for (std::uint16_t i = 0; i < palette.count; ++i) {
        const std::uint32_t colour = entry_colour(palette, i);
        if (!holds_colour(histogram, seen, colour)) continue;
        const std::uint32_t number = colour_number(histogram, seen, colour);
        entry_of_colour[number] = i;
        exact_pixels += histogram.counts.data()[number];
    }
    return exact_pixels;
}

// A colour's slot, shared by the tasks of a mapping: every value it goes
// through holds for the colour (its cell searched or not), so whichever
// task's store stands, each pixel gets the entry the search gives it.
std::uint16_t load_slot(std::uint16_t& slot) { return shared_load(slot); }

NearestEntry nearest_of_shared(Lanes lanes, std::uint16_t& shared, const ChosenPalette& palette,
                               const NearestPalette& nearest, std::uint16_t divisor) {
    std::uint16_t slot = load_slot(shared);
    const std::uint16_t was = slot;
    const NearestEntry found = nearest_of_pixel(lanes, slot, palette, nearest, divisor);
    if (slot != was) shared_store(shared, slot);
    return found;
}

// What the tasks of one mapping share.
struct Mapping {
    const BlockSums& block;
    const ChosenPalette& palette;
    const NearestPalette& nearest;
    std::uint16_t* entry_of_colour;
    std::uint8_t* indices;
    SumRounding rounding;
    bool fetch;  // the colours are many and in the set: fetch_after fetches

    std::uint16_t& slot_of(GunSums sum) const {
        return entry_of_colour[colour_number(*block.histogram, block.seen, rounding.colour(sum))];
    }

    // Starts loading the slots of the sums a little after the one at `i`
    // (and, before that, the words that number them).
    void fetch_after(std::size_t i) const {
        if (fetch) fetch_ahead(*block.histogram, block.seen, rounding, block.sums, i, entry_of_colour);
    }
};

std::uint64_t map_plain(const Mapping& mapping, std::size_t first, std::size_t end_of) {
    const GunSums* sums = mapping.block.sums.data();
    const std::uint16_t divisor = mapping.block.divisor;
    std::uint64_t squared_error = 0;
    for (std::size_t i = first; i < end_of;) {
        std::size_t end = i + 1;
        while (end < end_of && sums[end] == sums[i]) ++end;
        const Lanes lanes = lanes_of(sums[i]);
        mapping.fetch_after(i);
        std::uint16_t& slot = mapping.slot_of(sums[i]);
        const std::uint16_t known = load_slot(slot);
        std::uint8_t index;
        std::int64_t distance;
        if (known < cached) {
            index = static_cast<std::uint8_t>(known);
            distance = squared_distance(lanes, mapping.palette, index, divisor);
        } else {
            const NearestEntry found =
                nearest_of_shared(lanes, slot, mapping.palette, mapping.nearest, divisor);
            index = found.index;
            distance = found.distance;
        }
        squared_error += static_cast<std::uint64_t>(distance) * (end - i);
        std::fill(mapping.indices + i, mapping.indices + end, index);
        i = end;
    }
    return squared_error;
}

// Whether the pixel differs from none of its four neighbours (of those the
// picture has) by more than `step` (at the divisor's scale) in any gun.
bool is_smooth(const GunSums* pixel, std::uint32_t x, std::size_t y, std::uint32_t width, std::size_t rows,
               std::int32_t step) {
    const Lanes own = lanes_of(*pixel);
    const auto near = [&](const GunSums* other) {
        const Lanes lanes = lanes_of(*other);
        return std::abs(lanes.red - own.red) <= step && std::abs(lanes.green - own.green) <= step &&
               std::abs(lanes.blue - own.blue) <= step &&
               std::abs(lanes.transparency - own.transparency) <= step;
    };
    return (x == 0 || near(pixel - 1)) && (x + 1 == width || near(pixel + 1)) &&
           (y == 0 || near(pixel - width)) && (y + 1 == rows || near(pixel + width));
}

// Whether a gun's average lies exactly half way between two levels (only
// at an even divisor: 2:1, and scales of even P).
bool is_half_way(Lanes lanes, const SumRounding& rounding) {
    const std::int32_t divisor = rounding.divisor();
    if (divisor % 2 != 0) return false;  // 3:2 and every odd P: no remainder is half of it
    const auto half = [&](std::int32_t lane) {
        const auto remainder =
            lane - static_cast<std::int32_t>(rounding.quotient(static_cast<std::uint32_t>(lane))) * divisor;
        return 2 * remainder == divisor;
    };
    return half(lanes.red) || half(lanes.green) || half(lanes.blue);
}

// Dithering in two steps: the tasks map every pixel that neither takes nor
// gives error (exact, or not smooth) in bands of rows and mark the others;
// then those are mapped in order, row by row, their errors diffused, in
// runs of rows side by side where rows without marks part them.
struct Dithered {
    const Mapping& mapping;
    Dithering dither;
    std::uint64_t* marks;    // a bit per pixel to diffuse
    std::size_t mark_words;  // a row's words of marks

    std::size_t rows() const {
        return mapping.block.width == 0 ? 0 : mapping.block.sums.size() / mapping.block.width;
    }

    // Maps rows [first, end) but for the pixels it marks.
    std::uint64_t map_undiffused(std::size_t first, std::size_t end) const {
        const std::uint32_t width = mapping.block.width;
        const std::uint16_t divisor = mapping.block.divisor;
        const bool every = dither == Dithering::every;
        const std::int32_t step = smooth_step * divisor;
        const std::size_t height = rows();
        std::uint64_t squared_error = 0;
        // The colour's slot and whether it lies half way, for a run of equal
        // sums (most of a screen shot) worked out at its first pixel.
        GunSums last_sum = ~GunSums{0};  // no sum has this value
        std::uint16_t* last_slot = nullptr;
        bool last_half_way = false;
        for (std::size_t y = first; y < end; ++y) {
            const GunSums* row = mapping.block.sums.data() + y * width;
            std::uint8_t* row_indices = mapping.indices + y * width;
            std::uint64_t* row_marks = marks + y * mark_words;
            std::fill_n(row_marks, mark_words, std::uint64_t{0});
            for (std::uint32_t x = 0; x < width; ++x) {
                const Lanes lanes = lanes_of(row[x]);
                if (row[x] != last_sum) {
                    mapping.fetch_after(y * width + x);
                    last_sum = row[x];
                    last_slot = &mapping.slot_of(row[x]);
                    last_half_way = !every && is_half_way(lanes, mapping.rounding);
                }
                std::uint16_t& slot = *last_slot;
                const std::uint16_t known = load_slot(slot);
                const std::uint16_t exact = known < cached ? known : no_entry;
                // Smooth and half way between two levels: rounding half up would
                // lift a whole gradient by half a level, so the pixel is dithered
                // though its rounded colour is an entry.
                const bool between = last_half_way && is_smooth(row + x, x, y, width, height, step);
                if (exact != no_entry && !between) {
                    // Exact pixels neither take nor give error, and none of a
                    // run is half way if its first is not: the run at once.
                    std::uint32_t run_end = x + 1;
                    if (!last_half_way) {
                        while (run_end < width && row[run_end] == row[x]) ++run_end;
                    }
                    std::fill(row_indices + x, row_indices + run_end, static_cast<std::uint8_t>(exact));
                    squared_error += static_cast<std::uint64_t>(squared_distance(
                                         lanes, mapping.palette, static_cast<std::uint8_t>(exact), divisor)) *
                                     (run_end - x);
                    x = run_end - 1;
                    continue;
                }
                if (!every && !between && !is_smooth(row + x, x, y, width, height, step)) {
                    const NearestEntry found =
                        nearest_of_shared(lanes, slot, mapping.palette, mapping.nearest, divisor);
                    row_indices[x] = found.index;
                    squared_error += static_cast<std::uint64_t>(found.distance);
                    continue;
                }
                row_marks[x / 64] |= std::uint64_t{1} << (x % 64);
            }
        }
        return squared_error;
    }

    // Whether row `y` has a pixel to diffuse.
    bool marked(std::size_t y) const {
        const std::uint64_t* row_marks = marks + y * mark_words;
        for (std::size_t w = 0; w < mark_words; ++w)
            if (row_marks[w] != 0) return true;
        return false;
    }

    // Maps the marked pixels of rows [first, end) in order, each taking the
    // error its marked neighbours passed on and passing on its own. Error
    // reaches only the row below, and a row without marks passes none on:
    // from a first row below such a row (or the top one) the rows diffuse
    // alone, as they would after all the rows above.
    std::uint64_t diffuse(std::int32_t* errors, std::size_t first, std::size_t end) const {
        const std::uint32_t width = mapping.block.width;
        const std::uint16_t divisor = mapping.block.divisor;
        const ChosenPalette& palette = mapping.palette;
        // Two rows of errors, each with a column of margin on both sides.
        const std::size_t row_words = diffusion_error_words(width) / 2;
        std::int32_t* current = errors;
        std::int32_t* next = errors + row_words;
        std::fill_n(errors, 2 * row_words, 0);
        bool above_marked = false;  // the row above had marks: `current` holds what they passed on
        const std::int32_t top = 255 * divisor;
        const bool every = dither == Dithering::every;
        const std::int32_t passed = every ? 16 : smooth_passed_sixteenths;
        // Dithering::smooth holds the errors in sixteenths of the divisor's
        // units, so that an error of under a level at 2:1 is still passed on.
        const std::int32_t fine = every ? 1 : 16;
        const std::int32_t carry_limit = every ? 2 * top : smooth_carried_limit * divisor * fine;
        std::uint64_t squared_error = 0;
        for (std::size_t y = first; y < end; ++y) {
            const GunSums* row = mapping.block.sums.data() + y * width;
            std::uint8_t* row_indices = mapping.indices + y * width;
            const std::uint64_t* row_marks = marks + y * mark_words;
            const bool any = marked(y);
            for (std::size_t w = 0; any && w < mark_words; ++w) {
                for (std::uint64_t bits = row_marks[w]; bits != 0; bits &= bits - 1) {
                    const auto x = static_cast<std::uint32_t>(
                        w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
                    const Lanes lanes = lanes_of(row[x]);
                    std::int32_t* own = current + 4 * (std::size_t{x} + 1);
                    const auto carried = [&](std::int32_t error) {
                        return std::clamp(error, -carry_limit, carry_limit);
                    };
                    const auto want = [&](std::int32_t lane, std::int32_t error) {
                        return std::clamp(lane * fine + carried(error), 0, top * fine);
                    };
                    const std::int32_t wanted[4] = {want(lanes.red, own[0]), want(lanes.green, own[1]),
                                                    want(lanes.blue, own[2]),
                                                    want(lanes.transparency, own[3])};
                    const auto unit = [&](std::int32_t value) { return (value + fine / 2) / fine; };
                    const std::uint8_t index =
                        nearest_entry(mapping.nearest, unit(wanted[0]), unit(wanted[1]), unit(wanted[2]),
                                      unit(wanted[3]))
                            .index;
                    row_indices[x] = index;
                    const RgbTriple entry = palette.colours[index];
                    squared_error +=
                        static_cast<std::uint64_t>(squared_distance(lanes, palette, index, divisor));
                    const std::int32_t scale = divisor * fine;
                    std::int32_t left[4] = {
                        wanted[0] - entry.red * scale, wanted[1] - entry.green * scale,
                        wanted[2] - entry.blue * scale, wanted[3] - palette.transparency[index] * scale};
                    std::int32_t* below = next + 4 * std::size_t{x};
                    for (int g = 0; g < 4; ++g) {
                        left[g] = left[g] * passed / 16;
                        own[4 + g] += left[g] * 7 / 16;
                        below[g] += left[g] * 3 / 16;
                        below[4 + g] += left[g] * 5 / 16;
                        below[8 + g] += left[g] / 16;
                    }
                }
            }
            // The row below becomes the current one, and the one done, all
            // zeros again, the next (rows without marks write nothing).
            const bool written = above_marked || any;
            std::swap(current, next);
            if (written) std::fill_n(next, row_words, 0);
            above_marked = any;
        }
        return squared_error;
    }
};

// The tasks of mapping `rows` rows of `width`: bands of whole rows.
std::size_t mapping_bands(std::size_t rows, std::uint32_t width, const TaskHook& tasks) {
    const std::size_t least_rows = width == 0 ? rows : (least_mapped_pixels + width - 1) / width;
    return task_count(rows, least_rows, std::min(most_mapping_tasks, tasks.most));
}

// The runs of rows a dithered picture's diffusion is split into at most
// (fewer where rows without marks are few).
std::size_t diffusion_pieces(std::size_t rows, const TaskHook& tasks) {
    return task_count(rows, least_diffused_rows, std::min(most_diffusion_tasks, tasks.most));
}

// Cuts the palette to the entries in use, the most used first, and
// renumbers the indices, in bands through the hook; false when it broke
// its promise.
bool cut_to_used(const ChosenPalette& palette, std::uint8_t* indices, std::size_t count,
                 const TaskHook& tasks, std::uint64_t* band_uses, OutputPalette& output,
                 std::array<std::uint8_t, 256>& transparency) {
    const std::size_t bands =
        task_count(count, least_mapped_pixels, std::min(most_mapping_tasks, tasks.most));
    const bool counted = run_tasks(tasks, bands, [&](std::size_t band) {
        // Four tables, summed after: a run of one index would have each
        // count wait for the one before it.
        std::array<std::array<std::uint64_t, 256>, 4> partial{};
        std::size_t i = piece_start(count, bands, band);
        const std::size_t end = piece_start(count, bands, band + 1);
        for (; i + 4 <= end; i += 4) {
            ++partial[0][indices[i]];
            ++partial[1][indices[i + 1]];
            ++partial[2][indices[i + 2]];
            ++partial[3][indices[i + 3]];
        }
        for (; i < end; ++i) ++partial[0][indices[i]];
        std::uint64_t* uses = band_uses + band * 256;
        for (std::size_t e = 0; e < 256; ++e)
            uses[e] = partial[0][e] + partial[1][e] + partial[2][e] + partial[3][e];
    });
    if (!counted) return false;
    std::array<std::uint64_t, 256> uses{};
    for (std::size_t band = 0; band < bands; ++band)
        for (unsigned e = 0; e < 256; ++e) uses[e] += band_uses[band * 256 + e];
    std::array<std::uint8_t, 256> order{};
    std::iota(order.begin(), order.end(), std::uint8_t{0});
    std::stable_sort(order.begin(), order.begin() + palette.count,
                     [&](std::uint8_t a, std::uint8_t b) {
                         if (uses[a] != uses[b]) return uses[a] > uses[b];
                         return entry_colour(palette, a) < entry_colour(palette, b);
                     });
    std::array<std::uint8_t, 256> renumbered{};
    output = OutputPalette{};
    transparency = {};
    for (std::uint16_t place = 0; place < palette.count && uses[order[place]] != 0; ++place) {
        renumbered[order[place]] = static_cast<std::uint8_t>(place);
        output.colours[place] = palette.colours[order[place]];
        transparency[place] = palette.transparency[order[place]];
        output.counts[place] = static_cast<std::uint32_t>(uses[order[place]]);
    }
    return run_tasks(tasks, bands, [&](std::size_t band) {
        const std::size_t end = piece_start(count, bands, band + 1);
        for (std::size_t i = piece_start(count, bands, band); i < end; ++i)
            indices[i] = renumbered[indices[i]];
    });
}

}  // namespace

std::uint64_t mapping_work_bytes(std::uint32_t width, std::uint32_t height, Dithering dither) {
    const std::uint64_t dithering =
        dither != Dithering::none
            ? sizeof(std::uint64_t) * ((std::uint64_t{width} + 63) / 64) * height +
                  sizeof(std::int32_t) * most_diffusion_tasks * diffusion_error_words(width)
            : 0;
    return dithering + sizeof(std::uint64_t) * 256 * most_mapping_tasks;
}

bool map_to_palette(const BlockSums& block, const ChosenPalette& palette, Dithering dither,
                    const TaskHook& tasks, std::uint8_t* indices, MappingWork& work,
                    OutputPalette& output, MappedPicture& mapped, std::string& error) {
    const ColourHistogram& histogram = *block.histogram;
    const std::size_t width = block.width;
    const std::size_t rows = width == 0 ? 0 : block.sums.size() / width;
    const std::size_t mark_words = (width + 63) / 64;
    // A palette of the picture's own colours leaves every pixel exact.
    if (palette.kind == PaletteOrigin::exact) dither = Dithering::none;
    if (!work.entry_of_colour.resize(histogram.distinct) ||
        !work.band_totals.resize(256 * most_mapping_tasks) ||
        (dither != Dithering::none &&
         (!work.errors.resize(diffusion_pieces(rows, tasks) * diffusion_error_words(width)) ||
          !work.dithered.resize(mark_words * rows)))) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    const std::uint64_t exact_pixels =
        mark_exact_entries(palette, histogram, block.seen, work.entry_of_colour.data());
    // Only the pixels whose colour is not an entry are searched for (a
    // screen shot's text and flat areas are exact): the grid pays for
    // itself on those alone.
    const std::uint64_t searched =
        block.sums.size() - std::min<std::uint64_t>(exact_pixels, block.sums.size());
    NearestPalette nearest;
    prepare_nearest(nearest, {palette.colours.data(), palette.count}, block.divisor,
                    {palette.transparency.data(), palette.count},
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(searched, UINT32_MAX)));
    const Mapping mapping{block, palette, nearest, work.entry_of_colour.data(), indices,
                          SumRounding(block.divisor), fetches_ahead(histogram)};
    const Dithered dithered{mapping, dither, work.dithered.data(), mark_words};
    std::uint64_t* band_errors = work.band_totals.data();
    const std::size_t bands = mapping_bands(rows, block.width, tasks);
    const bool mapped_all = run_tasks(tasks, bands, [&](std::size_t band) {
        const std::size_t first = piece_start(rows, bands, band);
        const std::size_t end = piece_start(rows, bands, band + 1);
        band_errors[band] = dither != Dithering::none ? dithered.map_undiffused(first, end)
                                                      : map_plain(mapping, first * width, end * width);
    });
    if (!mapped_all) {
        error = std::string(messages::tasks_not_run);
        return false;
    }
    mapped.squared_error = 0;
    for (std::size_t band = 0; band < bands; ++band) mapped.squared_error += band_errors[band];
    if (dither != Dithering::none) {
        // Runs of rows that start below a row without marks diffuse side
        // by side: each piece starts at the first such row at or after its
        // share of the rows (a screen shot's gradients lie in bands between
        // rows of text and flat areas; a photograph is one run).
        std::array<std::size_t, most_diffusion_tasks + 1> starts{};
        const std::size_t count = run_starts(
            rows, diffusion_pieces(rows, tasks), [&](std::size_t y) { return !dithered.marked(y - 1); },
            starts);
        const bool diffused = run_tasks(tasks, count, [&](std::size_t piece) {
            band_errors[piece] =
                dithered.diffuse(work.errors.data() + piece * diffusion_error_words(width), starts[piece],
                                 starts[piece + 1]);
        });
        if (!diffused) {
            error = std::string(messages::tasks_not_run);
            return false;
        }
        for (std::size_t piece = 0; piece < count; ++piece) mapped.squared_error += band_errors[piece];
    }
    if (!cut_to_used(palette, indices, block.sums.size(), tasks, work.band_totals.data(), output,
                     mapped.transparency)) {
        error = std::string(messages::tasks_not_run);
        return false;
    }
    return true;
}

std::optional<double> peak_signal_to_noise(std::uint64_t squared_error, std::uint64_t samples,
                                           std::uint32_t scale) {
    if (squared_error == 0 || samples == 0) return std::nullopt;
    const double mean = static_cast<double>(squared_error) / (double(scale) * scale * double(samples));
    return 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace glomph
