// SPDX-License-Identifier: GPL-3.0-or-later
// Kept colours, the quantiser and the refinement.
#include "palette_choice.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "colour_pass.h"
#include "palette_nearest.h"
#include "engine_messages.h"

// libimagequant runs its loops on OpenMP threads (Debian builds it with
// libgomp). glomph already reduces one file per core, so each worker keeps
// the quantiser to its own thread: OpenMP's thread count is a setting of
// the calling thread. Declared weak, so that a libimagequant built without
// OpenMP needs nothing.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

namespace glomph {

namespace {

struct AttrFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct HistogramFree {
    void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct ResultFree {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// Appends the colour to the first `count` entries unless one of them is it.
void add_if_new(ChosenPalette& palette, std::uint16_t& count, RgbTriple colour,
                std::uint8_t transparency) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (palette.colours[i] == colour && palette.transparency[i] == transparency) return;
    palette.colours[count] = colour;
    palette.transparency[count++] = transparency;
}

// A histogram colour (0xTTRRGGBB) as the quantiser takes it: the guns
// divided by the alpha again, rounded, and a transparent colour black.
liq_color plain_colour(std::uint32_t colour) {
    const RgbTriple c = unpack_averaged(colour);
    const unsigned alpha = 255 - (colour >> 24);
    return liq_color{divided_by_alpha(c.red, alpha), divided_by_alpha(c.green, alpha),
                     divided_by_alpha(c.blue, alpha), static_cast<unsigned char>(alpha)};
}

// The quantiser's entry as premultiplied guns and its transparency.
struct PremultipliedEntry {
    RgbTriple colour;
    std::uint8_t transparency;
};

PremultipliedEntry premultiplied_entry(liq_color c) {
    const auto times_alpha = [&](unsigned gun) {
        return static_cast<std::uint8_t>((gun * c.a + 127) / 255);
    };
    return {RgbTriple{times_alpha(c.r), times_alpha(c.g), times_alpha(c.b)},
            static_cast<std::uint8_t>(255 - c.a)};
}

// The numbers of the colours kept: at least the share, at most `cap`, most
// frequent first.
std::vector<std::uint32_t> kept_colours(const ColourHistogram& histogram, std::uint16_t cap) {
    const std::uint32_t* counts = histogram.counts.data();
    const std::uint64_t pixels = std::accumulate(counts, counts + histogram.distinct, std::uint64_t{0});
    const std::uint64_t least = std::max<std::uint64_t>(1, (pixels * kept_share_ppm + 999999) / 1000000);
    std::vector<std::uint32_t> kept;
    for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
        if (counts[n] >= least) kept.push_back(n);
    }
    const auto more_frequent = [&](std::uint32_t a, std::uint32_t b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    };
    const std::size_t taken = std::min<std::size_t>(kept.size(), cap);
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(taken), kept.end(),
                      more_frequent);
    kept.resize(taken);
    return kept;
}

// The quantiser's entries for the colours not kept, `size` in all with the
// kept ones (which it is given as fixed), appended to the palette after
// them, each colour once. The colours weigh the square roots of their
// counts, or `weights` when given (one for each colour).
bool quantise_rest(const ColourHistogram& histogram, const std::vector<bool>& is_kept,
                   const std::vector<unsigned>& weights, std::uint16_t size, ChosenPalette& palette,
                   std::string& error) {
    if (omp_set_num_threads != nullptr) omp_set_num_threads(1);
    std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), size) != LIQ_OK) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    std::vector<liq_histogram_entry> entries;
    // Square roots, exact in IEEE arithmetic and so the same everywhere.
    const auto weight_of = [&](std::uint32_t n) {
        return static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(histogram.counts.data()[n]))));
    };
    entries.reserve(histogram.distinct);
    for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
        if (is_kept[n]) continue;
        entries.push_back(liq_histogram_entry{plain_colour(histogram.colours.data()[n]),
                                              weights.empty() ? weight_of(n) : weights[n]});
    }
    liq_set_speed(attr.get(), entries.size() > many_quantised ? many_quantised_speed : quantiser_speed);
    std::unique_ptr<liq_histogram, HistogramFree> input(liq_histogram_create(attr.get()));
    liq_error code = input ? liq_histogram_add_colors(input.get(), attr.get(), entries.data(),
                                                      static_cast<int>(entries.size()), 0)
                           : LIQ_OUT_OF_MEMORY;
    for (std::uint16_t k = 0; code == LIQ_OK && k < palette.kept; ++k) {
        code = liq_histogram_add_fixed_color(input.get(), plain_colour(entry_colour(palette, k)), 0);
    }
    liq_result* made = nullptr;
    if (code == LIQ_OK) code = liq_histogram_quantize(input.get(), attr.get(), &made);
    std::unique_ptr<liq_result, ResultFree> result(made);
    if (code != LIQ_OK) {
        error = code == LIQ_OUT_OF_MEMORY ? std::string(messages::out_of_memory) : "the colour quantiser failed";
        return false;
    }
    // The quantiser's order follows the order the C library's qsort leaves
    // its ties in; in colour order, the palette depends on the picture alone.
    const liq_palette* quantised = liq_get_palette(result.get());
    std::array<std::uint32_t, 256> made_keys{};
    const auto made_count = static_cast<std::uint16_t>(std::min<unsigned>(quantised->count, 256));
    for (std::uint16_t i = 0; i < made_count; ++i) {
        const PremultipliedEntry entry = premultiplied_entry(quantised->entries[i]);
        made_keys[i] = std::uint32_t{entry.transparency} << 24 | pack_averaged(entry.colour);
    }
    std::sort(made_keys.begin(), made_keys.begin() + made_count);
    for (std::uint16_t i = 0; i < made_count && palette.count < size; ++i)
        add_if_new(palette, palette.count, unpack_averaged(made_keys[i] & 0xFFFFFF),
                   static_cast<std::uint8_t>(made_keys[i] >> 24));
    return true;
}

// The opaque colours not kept, by cells of merged_cell levels a gun, each
// cell at the mean of its colours weighted by their counts, with their
// summed counts; `weights` gets the summed square roots of the counts.
// False when memory runs out.
bool merge_into_cells(const ColourHistogram& histogram, const std::vector<bool>& is_kept,
                      ColourHistogram& cells, std::vector<unsigned>& weights) {
    struct Cell {
        std::uint64_t red, green, blue, count, weight;
    };
    constexpr unsigned cells_a_gun = 256 / merged_cell;
    std::vector<Cell> sums(std::size_t{cells_a_gun} * cells_a_gun * cells_a_gun);
    for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
        if (is_kept[n]) continue;
        const RgbTriple c = unpack_averaged(histogram.colours.data()[n]);
        const std::uint64_t count = histogram.counts.data()[n];
        Cell& cell = sums[(std::size_t{c.red} / merged_cell * cells_a_gun + c.green / merged_cell) * cells_a_gun +
                          c.blue / merged_cell];
        cell.red += count * c.red;
        cell.green += count * c.green;
        cell.blue += count * c.blue;
        cell.count += count;
        cell.weight += static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    }
    const auto used = static_cast<std::size_t>(
        std::count_if(sums.begin(), sums.end(), [](const Cell& cell) { return cell.count != 0; }));
    if (!cells.colours.resize(used) || !cells.counts.resize(used)) return false;
    weights.clear();
    weights.reserve(used);
    std::uint32_t n = 0;
    for (const Cell& cell : sums) {
        if (cell.count == 0) continue;
        const auto level = [&](std::uint64_t total) {
            return static_cast<std::uint8_t>((total + cell.count / 2) / cell.count);
        };
        // Cells in colour order, and the means of distinct cells distinct.
        cells.colours.data()[n] = pack_averaged(RgbTriple{level(cell.red), level(cell.green), level(cell.blue)});
        cells.counts.data()[n++] = static_cast<std::uint32_t>(std::min<std::uint64_t>(cell.count, UINT32_MAX));
        weights.push_back(static_cast<unsigned>(std::min<std::uint64_t>(cell.weight, UINT32_MAX)));
    }
    cells.distinct = n;
    cells.sorted = false;
    return true;
}

// An entry of which one colour holds a large share of the pixels (a flat
// area of a gradient or wallpaper) and lies within a level or two of it
// becomes that colour, so that those pixels are exact; entries of
// photographs, whose pixels spread over many colours, and of the edges of
// letters, whose main colour lies away from their mean, stay means. The settled entries are moved to
// follow the kept ones; the number of kept and settled entries.
std::uint16_t settle_on_dominant_colours(const ColourHistogram& histogram,
                                         const std::vector<bool>& is_kept, ChosenPalette& palette) {
    NearestPalette nearest;
    prepare_nearest(nearest, {palette.colours.data(), palette.count}, 1,
                    {palette.transparency.data(), palette.count}, histogram.distinct);
    std::array<std::uint64_t, 256> weight{};
    std::array<std::uint32_t, 256> top_count{};
    std::array<std::uint32_t, 256> top_colour{};
    for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
        if (is_kept[n]) continue;
        const std::uint32_t colour = histogram.colours.data()[n];
        const RgbTriple c = unpack_averaged(colour);
        const std::uint8_t index =
            nearest_entry(nearest, c.red, c.green, c.blue, int(colour >> 24)).index;
        const std::uint32_t count = histogram.counts.data()[n];
        weight[index] += count;
        if (count > top_count[index]) top_count[index] = count, top_colour[index] = colour;
    }
    std::uint16_t settled = palette.kept;
    for (std::uint16_t i = palette.kept; i < palette.count; ++i) {
        const RgbTriple top = unpack_averaged(top_colour[i]);
        const RgbTriple mean = palette.colours[i];
        const int dr = top.red - mean.red, dg = top.green - mean.green, db = top.blue - mean.blue;
        const int dt = int(top_colour[i] >> 24) - palette.transparency[i];
        if (top_count[i] != 0 &&
            std::uint64_t{top_count[i]} * 100 >= weight[i] * dominant_share_percent &&
            dr * dr + dg * dg + db * db + dt * dt <= dominant_reach) {
            palette.colours[i] = palette.colours[settled];
            palette.transparency[i] = palette.transparency[settled];
            palette.colours[settled] = unpack_averaged(top_colour[i]);
            palette.transparency[settled++] = static_cast<std::uint8_t>(top_colour[i] >> 24);
        }
    }
    return settled;
}

// Lloyd passes: every colour not kept goes to its nearest entry, and each
// entry from `fixed` on moves to the mean of its colours, weighted by their
// counts; until the entries settle or a pass gains little (palette_choice.h).
void lloyd(const ColourHistogram& histogram, const std::vector<bool>& is_kept, ChosenPalette& palette,
           std::uint16_t fixed) {
    NearestPalette nearest;
    struct Mean {
        std::uint64_t red, green, blue, transparency, weight;
    };
    std::uint64_t previous_error = UINT64_MAX;
    for (int pass = 0; pass < refinement_passes; ++pass) {
        std::array<Mean, 256> means{};
        std::uint64_t error = 0;  // of the colours at their nearest entries, weighted by their counts
        prepare_nearest(nearest, {palette.colours.data(), palette.count}, 1,
                        {palette.transparency.data(), palette.count}, histogram.distinct);
        for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
            if (is_kept[n]) continue;
            const std::uint32_t colour = histogram.colours.data()[n];
            const RgbTriple c = unpack_averaged(colour);
            const NearestEntry found = nearest_entry(nearest, c.red, c.green, c.blue, int(colour >> 24));
            const std::uint64_t weight = histogram.counts.data()[n];
            error += weight * static_cast<std::uint64_t>(found.distance);
            Mean& mean = means[found.index];
            mean.red += weight * c.red;
            mean.green += weight * c.green;
            mean.blue += weight * c.blue;
            mean.transparency += weight * (colour >> 24);
            mean.weight += weight;
        }
        int farthest = 0;  // the longest move of an entry, squared
        for (std::uint16_t i = fixed; i < palette.count; ++i) {
            const Mean& mean = means[i];
            if (mean.weight == 0) continue;
            const auto level = [&](std::uint64_t total) {
                return static_cast<std::uint8_t>((total + mean.weight / 2) / mean.weight);
            };
            const RgbTriple moved_to{level(mean.red), level(mean.green), level(mean.blue)};
            const std::uint8_t moved_transparency = level(mean.transparency);
            const RgbTriple from = palette.colours[i];
            const int dr = moved_to.red - from.red, dg = moved_to.green - from.green,
                      db = moved_to.blue - from.blue, dt = moved_transparency - palette.transparency[i];
            farthest = std::max(farthest, dr * dr + dg * dg + db * db + dt * dt);
            palette.colours[i] = moved_to;
            palette.transparency[i] = moved_transparency;
        }
        if (farthest <= settled_move) break;
        // The error a pass gained, in doubles (exact below 2^53, as every
        // error of a picture of at most 2^34 pixels is).
        const double gained = double(previous_error) - double(error);
        if (previous_error != UINT64_MAX && gained * 1e6 <= double(previous_error) * settled_gain_ppm)
            break;
        previous_error = error;
    }
}

void refine(const ColourHistogram& histogram, const std::vector<bool>& is_kept, ChosenPalette& palette) {
    lloyd(histogram, is_kept, palette, palette.kept);
    const std::uint16_t settled = settle_on_dominant_colours(histogram, is_kept, palette);
    // The other entries then settle around the settled ones.
    if (settled > palette.kept) lloyd(histogram, is_kept, palette, settled);
    // Entries that came to the same colour are one.
    std::uint16_t count = palette.kept;
    for (std::uint16_t i = palette.kept; i < palette.count; ++i)
        add_if_new(palette, count, palette.colours[i], palette.transparency[i]);
    palette.count = count;
}

}  // namespace

bool choose_palette(const ColourHistogram& histogram, std::uint16_t size, ChosenPalette& palette,
                    std::string& error) {
    palette = ChosenPalette{};
    if (histogram.distinct <= size) {
        palette.kind = PaletteOrigin::exact;
        palette.count = static_cast<std::uint16_t>(histogram.distinct);
        for (std::uint32_t n = 0; n < histogram.distinct; ++n) {
            palette.colours[n] = unpack_averaged(histogram.colours.data()[n]);
            palette.transparency[n] = static_cast<std::uint8_t>(histogram.colours.data()[n] >> 24);
        }
        return true;
    }
    palette.kind = PaletteOrigin::kept_and_quantised;
    try {
        const std::vector<std::uint32_t> kept =
            kept_colours(histogram, static_cast<std::uint16_t>(size / kept_cap_divisor));
        std::vector<bool> is_kept(histogram.distinct);
        for (const std::uint32_t n : kept) {
            is_kept[n] = true;
            palette.transparency[palette.count] =
                static_cast<std::uint8_t>(histogram.colours.data()[n] >> 24);
            palette.colours[palette.count++] = unpack_averaged(histogram.colours.data()[n]);
        }
        palette.kept = palette.count;
        // Many opaque colours: the quantiser and the refinement work on
        // their cells, the mapping on every colour.
        if (!histogram.sorted && histogram.distinct - palette.kept > merged_from) {
            ColourHistogram cells;
            std::vector<unsigned> weights;
            if (!merge_into_cells(histogram, is_kept, cells, weights)) {
                error = std::string(messages::out_of_memory);
                return false;
            }
            const std::vector<bool> none_kept(cells.distinct);
            if (!quantise_rest(cells, none_kept, weights, size, palette, error)) return false;
            refine(cells, none_kept, palette);
            return true;
        }
        if (!quantise_rest(histogram, is_kept, {}, size, palette, error)) return false;
        refine(histogram, is_kept, palette);
    } catch (const std::bad_alloc&) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    return true;
}

}  // namespace glomph
