// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping pixels to the chosen palette.
#include "palette_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "colour_pass.h"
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

// Each histogram colour that is an entry, with that entry.
void mark_exact_entries(const ChosenPalette& palette, const ColourHistogram& histogram,
                        const std::uint64_t* seen, std::uint16_t* entry_of_colour) {
    std::fill_n(entry_of_colour, histogram.distinct, no_entry);
    for (std::uint16_t i = 0; i < palette.count; ++i) {
        const std::uint32_t colour = entry_colour(palette, i);
        if (holds_colour(histogram, seen, colour))
            entry_of_colour[colour_number(histogram, seen, colour)] = i;
    }
}

std::uint64_t map_plain(std::span<const GunSums> sums, std::uint16_t divisor,
                        const ChosenPalette& palette, const NearestPalette& nearest,
                        const ColourHistogram& histogram, const std::uint64_t* seen,
                        std::uint16_t* entry_of_colour, std::uint8_t* indices) {
    std::uint64_t squared_error = 0;
    const SumRounding rounding(divisor);
    for (std::size_t i = 0; i < sums.size();) {
        std::size_t end = i + 1;
        while (end < sums.size() && sums[end] == sums[i]) ++end;
        const Lanes lanes = lanes_of(sums[i]);
        std::uint16_t& slot = entry_of_colour[colour_number(histogram, seen, rounding.colour(sums[i]))];
        std::uint8_t index;
        std::int64_t distance;
        if (slot < cached) {
            index = static_cast<std::uint8_t>(slot);
            distance = squared_distance(lanes, palette, index, divisor);
        } else {
            const NearestEntry found = nearest_of_pixel(lanes, slot, palette, nearest, divisor);
            index = found.index;
            distance = found.distance;
        }
        squared_error += static_cast<std::uint64_t>(distance) * (end - i);
        std::fill(indices + i, indices + end, index);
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
    const auto half = [&](std::int32_t lane) {
        const auto remainder =
            lane - static_cast<std::int32_t>(rounding.quotient(static_cast<std::uint32_t>(lane))) * divisor;
        return 2 * remainder == divisor;
    };
    return half(lanes.red) || half(lanes.green) || half(lanes.blue);
}

std::uint64_t map_dithered(std::span<const GunSums> sums, std::uint32_t width, std::uint16_t divisor,
                           Dithering dither, const ChosenPalette& palette, const NearestPalette& nearest,
                           const ColourHistogram& histogram, const std::uint64_t* seen,
                           std::uint16_t* entry_of_colour, std::int32_t* errors,
                           std::uint8_t* indices) {
    // Two rows of errors, each with a column of margin on both sides.
    const std::size_t row_words = 4 * (std::size_t{width} + 2);
    std::int32_t* current = errors;
    std::int32_t* next = errors + row_words;
    std::fill_n(errors, 2 * row_words, 0);
    const std::int32_t top = 255 * divisor;
    const bool every = dither == Dithering::every;
    const std::int32_t step = smooth_step * divisor;
    const std::int32_t passed = every ? 16 : smooth_passed_sixteenths;
    // Dithering::smooth holds the errors in sixteenths of the divisor's
    // units, so that an error of under a level at 2:1 is still passed on.
    const std::int32_t fine = every ? 1 : 16;
    const std::int32_t carry_limit = every ? 2 * top : smooth_carried_limit * divisor * fine;
    std::uint64_t squared_error = 0;
    const SumRounding rounding(divisor);
    const std::size_t rows = width == 0 ? 0 : sums.size() / width;
    // The colour's slot and whether it lies half way, for a run of equal
    // sums (most of a screen shot) worked out at its first pixel.
    GunSums last_sum = ~GunSums{0};  // no sum has this value
    std::uint16_t* last_slot = nullptr;
    bool last_half_way = false;
    for (std::size_t y = 0; y < rows; ++y) {
        const GunSums* row = sums.data() + y * width;
        std::uint8_t* row_indices = indices + y * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Lanes lanes = lanes_of(row[x]);
            if (row[x] != last_sum) {
                last_sum = row[x];
                last_slot = &entry_of_colour[colour_number(histogram, seen, rounding.colour(row[x]))];
                last_half_way = !every && is_half_way(lanes, rounding);
            }
            std::uint16_t& slot = *last_slot;
            const std::uint16_t exact = slot < cached ? slot : no_entry;
            // Smooth and half way between two levels: rounding half up would
            // lift a whole gradient by half a level, so the pixel is dithered
            // though its rounded colour is an entry.
            const bool between = last_half_way && is_smooth(row + x, x, y, width, rows, step);
            if (exact != no_entry && !between) {
                // Exact pixels neither take nor give error, and none of a
                // run is half way if its first is not: the run at once.
                std::uint32_t end = x + 1;
                if (!last_half_way) {
                    while (end < width && row[end] == row[x]) ++end;
                }
                std::fill(row_indices + x, row_indices + end, static_cast<std::uint8_t>(exact));
                squared_error +=
                    static_cast<std::uint64_t>(
                        squared_distance(lanes, palette, static_cast<std::uint8_t>(exact), divisor)) *
                    (end - x);
                x = end - 1;
                continue;
            }
            if (!every && !between && !is_smooth(row + x, x, y, width, rows, step)) {
                const NearestEntry found = nearest_of_pixel(lanes, slot, palette, nearest, divisor);
                row_indices[x] = found.index;
                squared_error += static_cast<std::uint64_t>(found.distance);
                continue;
            }
            std::int32_t* own = current + 4 * (std::size_t{x} + 1);
            const auto carried = [&](std::int32_t error) {
                return std::clamp(error, -carry_limit, carry_limit);
            };
            const auto want = [&](std::int32_t lane, std::int32_t error) {
                return std::clamp(lane * fine + carried(error), 0, top * fine);
            };
            const std::int32_t wanted[4] = {want(lanes.red, own[0]), want(lanes.green, own[1]),
                                            want(lanes.blue, own[2]), want(lanes.transparency, own[3])};
            const auto unit = [&](std::int32_t value) { return (value + fine / 2) / fine; };
            const std::uint8_t index =
                nearest_entry(nearest, unit(wanted[0]), unit(wanted[1]), unit(wanted[2]), unit(wanted[3]))
                    .index;
            row_indices[x] = index;
            const RgbTriple entry = palette.colours[index];
            squared_error +=
                static_cast<std::uint64_t>(squared_distance(lanes, palette, index, divisor));
            const std::int32_t scale = divisor * fine;
            std::int32_t left[4] = {wanted[0] - entry.red * scale, wanted[1] - entry.green * scale,
                                    wanted[2] - entry.blue * scale,
                                    wanted[3] - palette.transparency[index] * scale};
            std::int32_t* below = next + 4 * std::size_t{x};
            for (int g = 0; g < 4; ++g) {
                left[g] = left[g] * passed / 16;
                own[4 + g] += left[g] * 7 / 16;
                below[g] += left[g] * 3 / 16;
                below[4 + g] += left[g] * 5 / 16;
                below[8 + g] += left[g] / 16;
            }
        }
        std::swap(current, next);
        std::fill_n(next, row_words, 0);
    }
    return squared_error;
}

// Cuts the palette to the entries in use, the most used first, and
// renumbers the indices.
void cut_to_used(const ChosenPalette& palette, std::uint8_t* indices, std::size_t count,
                 OutputPalette& output, std::array<std::uint8_t, 256>& transparency) {
    // Four tables, summed after: a run of one index would have each
    // count wait for the one before it.
    std::array<std::array<std::uint64_t, 256>, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++partial[0][indices[i]];
        ++partial[1][indices[i + 1]];
        ++partial[2][indices[i + 2]];
        ++partial[3][indices[i + 3]];
    }
    for (; i < count; ++i) ++partial[0][indices[i]];
    std::array<std::uint64_t, 256> uses{};
    for (std::size_t e = 0; e < 256; ++e)
        uses[e] = partial[0][e] + partial[1][e] + partial[2][e] + partial[3][e];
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
    for (i = 0; i < count; ++i) indices[i] = renumbered[indices[i]];
}

}  // namespace

bool map_to_palette(std::span<const GunSums> sums, std::uint32_t width, std::uint16_t divisor,
                    const ChosenPalette& palette, const ColourHistogram& histogram,
                    const std::uint64_t* seen, Dithering dither, std::uint8_t* indices, MappingWork& work,
                    OutputPalette& output, MappedPicture& mapped) {
    if (!work.entry_of_colour.resize(histogram.distinct) ||
        (dither != Dithering::none && !work.errors.resize(8 * (std::size_t{width} + 2))))
        return false;
    mark_exact_entries(palette, histogram, seen, work.entry_of_colour.data());
    NearestPalette nearest;
    prepare_nearest(nearest, {palette.colours.data(), palette.count}, divisor,
                    {palette.transparency.data(), palette.count});
    // A palette of the picture's own colours leaves every pixel exact.
    if (palette.kind == PaletteOrigin::exact) dither = Dithering::none;
    mapped.squared_error = dither != Dithering::none
                               ? map_dithered(sums, width, divisor, dither, palette, nearest, histogram, seen,
                                              work.entry_of_colour.data(), work.errors.data(), indices)
                               : map_plain(sums, divisor, palette, nearest, histogram, seen,
                                           work.entry_of_colour.data(), indices);
    cut_to_used(palette, indices, sums.size(), output, mapped.transparency);
    return true;
}

std::optional<double> peak_signal_to_noise(std::uint64_t squared_error, std::uint64_t samples,
                                           std::uint32_t scale) {
    if (squared_error == 0 || samples == 0) return std::nullopt;
    const double mean = static_cast<double>(squared_error) / (double(scale) * scale * double(samples));
    return 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace glomph
