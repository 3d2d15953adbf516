// SPDX-License-Identifier: GPL-3.0-or-later
// The sorted search for the nearest entry, and the grid of cells of many.
#include "palette_nearest.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glomph {

namespace {

// Appends to `out` those of the `n` places of `from` that can be nearest to
// a colour of the cell (r, g, b), whose span of each gun is given by
// `nearest_gun` and `farthest_gun`; lowers `outside` to the least distance
// from the cell of the others. The number appended.
template <typename GunDistances>
std::uint32_t fill_cell(const GunDistances& nearest_gun, const GunDistances& farthest_gun, int r, int g,
                        int b, const std::uint8_t* from, std::uint32_t n, std::uint8_t* out,
                        std::uint64_t& outside) {
    const std::uint32_t *far_r = farthest_gun[0][r].data(), *far_g = farthest_gun[1][g].data(),
                        *far_b = farthest_gun[2][b].data();
    // No colour of the cell is farther from its nearest entry than
    // `bound`; an entry nearer to none of the cell than that is never its
    // nearest.
    std::uint64_t bound = UINT64_MAX;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t place = from[i];
        bound = std::min(bound, std::uint64_t{far_r[place]} + far_g[place] + far_b[place]);
    }
    const std::uint32_t *near_r = nearest_gun[0][r].data(), *near_g = nearest_gun[1][g].data(),
                        *near_b = nearest_gun[2][b].data();
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t place = from[i];
        const std::uint64_t near = std::uint64_t{near_r[place]} + near_g[place] + near_b[place];
        out[used] = place;
        used += near <= bound;
        if (near > bound) outside = std::min(outside, near);
    }
    return used;
}

// Fills the grid's cells for the sorted entries at `scale`: first cells of
// twice the side from every entry, then each cell from the places of the
// larger cell it lies in (no other entry can be nearest to a colour of it).
void build_grid(NearestGrid& grid, const NearestPalette& nearest, std::int32_t scale) {
    constexpr int coarse = grid_cells / 2;
    grid.cell_width = 256 / grid_cells * scale;
    grid.cell_reciprocal =
        ((std::uint64_t{1} << 32) + std::uint64_t(grid.cell_width) - 1) / std::uint64_t(grid.cell_width);
    grid.top = 255 * scale;
    const int count = nearest.count;
    const std::array<const std::int32_t*, 3> guns{nearest.red.data(), nearest.green.data(),
                                                  nearest.blue.data()};
    for (int gun = 0; gun < 3; ++gun) {
        for (int span = 0; span < grid_cells; ++span) {
            const std::int64_t low = std::int64_t{span} * grid.cell_width;
            const std::int64_t high = std::min<std::int64_t>(low + grid.cell_width - 1, grid.top);
            for (int place = 0; place < count; ++place) {
                const std::int64_t x = guns[gun][place];
                const std::int64_t near = x < low ? low - x : x > high ? x - high : 0;
                const std::int64_t far = std::max(x - low, high - x);
                grid.nearest_gun[gun][span][place] = static_cast<std::uint32_t>(near * near);
                grid.farthest_gun[gun][span][place] = static_cast<std::uint32_t>(far * far);
            }
        }
        for (int span = 0; span < coarse; ++span) {
            for (int place = 0; place < count; ++place) {
                grid.coarse_nearest_gun[gun][span][place] = std::min(
                    grid.nearest_gun[gun][2 * span][place], grid.nearest_gun[gun][2 * span + 1][place]);
                grid.coarse_farthest_gun[gun][span][place] =
                    std::max(grid.farthest_gun[gun][2 * span][place],
                             grid.farthest_gun[gun][2 * span + 1][place]);
            }
        }
    }
    std::array<std::uint8_t, 256> every{};
    std::iota(every.begin(), every.begin() + count, std::uint8_t{0});
    std::uint32_t used = 0;
    for (int r = 0; r < coarse; ++r) {
        for (int g = 0; g < coarse; ++g) {
            for (int b = 0; b < coarse; ++b) {
                const int cell = (r * coarse + g) * coarse + b;
                grid.coarse_start[cell] = used;
                grid.coarse_outside[cell] = UINT64_MAX;
                used += fill_cell(grid.coarse_nearest_gun, grid.coarse_farthest_gun, r, g, b,
                                  every.data(), static_cast<std::uint32_t>(count),
                                  grid.coarse_places.data() + used, grid.coarse_outside[cell]);
            }
        }
    }
    grid.coarse_start[coarse * coarse * coarse] = used;
    used = 0;
    int index = 0;
    for (int r = 0; r < grid_cells; ++r) {
        for (int g = 0; g < grid_cells; ++g) {
            for (int b = 0; b < grid_cells; ++b) {
                const int within = (r / 2 * coarse + g / 2) * coarse + b / 2;
                const std::uint32_t from = grid.coarse_start[within];
                grid.start[index] = used;
                grid.outside[index] = grid.coarse_outside[within];
                used += fill_cell(grid.nearest_gun, grid.farthest_gun, r, g, b,
                                  grid.coarse_places.data() + from, grid.coarse_start[within + 1] - from,
                                  grid.places.get() + used, grid.outside[index]);
                ++index;
            }
        }
    }
    grid.start[index] = used;
    if (grid.top <= narrow_top) {
        grid.place_red.resize(used);
        grid.place_green.resize(used);
        grid.place_blue.resize(used);
        for (std::uint32_t i = 0; i < used; ++i) {
            const std::uint8_t place = grid.places[i];
            grid.place_red[i] = nearest.red[place];
            grid.place_green[i] = nearest.green[place];
            grid.place_blue[i] = nearest.blue[place];
        }
    }
}

}  // namespace

void prepare_nearest(NearestPalette& nearest, std::span<const RgbTriple> palette, std::int32_t scale,
                     std::span<const std::uint8_t> transparency, std::uint32_t searches) {
    std::array<std::uint8_t, 256> order{};
    const auto count = static_cast<std::uint16_t>(palette.size());
    std::iota(order.begin(), order.begin() + count, std::uint8_t{0});
    const auto transparency_of = [&](std::uint8_t i) {
        return transparency.empty() ? 0 : int{transparency[i]};
    };
    const auto sum_of = [&](std::uint8_t i) {
        return int{palette[i].red} + palette[i].green + palette[i].blue + transparency_of(i);
    };
    const auto key = [&](std::uint8_t i) {
        return std::tuple{sum_of(i),
                          (std::uint32_t(transparency_of(i)) << 24) | (palette[i].red << 16) |
                              (palette[i].green << 8) | palette[i].blue,
                          i};
    };
    nearest.guns = 3;
    for (std::uint16_t i = 0; i < count; ++i)
        if (transparency_of(static_cast<std::uint8_t>(i)) != 0) nearest.guns = 4;
    // Equal sums in colour order (and one colour twice, while the entries
    // are refined, by index): which of equally near entries the search
    // finds depends on the entries alone, and on no sort's handling of ties.
    std::sort(order.begin(), order.begin() + count,
              [&](std::uint8_t a, std::uint8_t b) { return key(a) < key(b); });
    nearest.count = count;
    for (std::uint16_t place = 0; place < count; ++place) {
        const RgbTriple colour = palette[order[place]];
        nearest.red[place] = colour.red * scale;
        nearest.green[place] = colour.green * scale;
        nearest.blue[place] = colour.blue * scale;
        nearest.transparency[place] = transparency_of(order[place]) * scale;
        nearest.sum[place] = nearest.red[place] + nearest.green[place] + nearest.blue[place] +
                             nearest.transparency[place];
        nearest.entry[place] = order[place];
    }
    nearest.gridded = false;
    if (nearest.guns == 3 && count >= grid_from_entries && searches >= grid_from_searches) {
        if (!nearest.grid) {
            nearest.grid.reset(new (std::nothrow) NearestGrid);
            // Not filled: build_grid writes each place before it is read.
            if (nearest.grid) nearest.grid->places.reset(new (std::nothrow) std::uint8_t[grid_places]);
            if (nearest.grid && !nearest.grid->places) nearest.grid.reset();
        }
        if (nearest.grid) {
            build_grid(*nearest.grid, nearest, scale);
            nearest.gridded = true;
        }
    }
}

namespace {

struct Found {
    int place;
    std::int64_t best, second;  // squared distances; second only when asked for
};

// The search, with the fourth gun only when a colour or an entry has
// transparency; with `with_second`, until no entry beyond can be nearer
// than the second nearest found. With `listed`, over the `count` places of
// `list` (in place order) alone; otherwise over every place.
template <bool with_transparency, bool with_second, bool listed = false>
Found search_nearest(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                     std::int32_t blue, std::int32_t transparency, const std::uint8_t* list = nullptr,
                     int count = 0) {
    const std::int32_t sum = red + green + blue + transparency;
    const std::int64_t guns = with_transparency ? 4 : 3;
    const std::int32_t* sums = nearest.sum.data();
    if constexpr (!listed) count = nearest.count;
    const auto place_at = [&](int i) -> int {
        if constexpr (listed) {
            return list[i];
        } else {
            return i;
        }
    };
    int up = 0;
    if constexpr (listed) {
        up = static_cast<int>(
            std::lower_bound(list, list + count, sum,
                             [&](std::uint8_t place, std::int32_t s) { return sums[place] < s; }) -
            list);
    } else {
        up = static_cast<int>(std::lower_bound(sums, sums + count, sum) - sums);
    }
    int down = up - 1;
    std::int64_t best = INT64_MAX, second = INT64_MAX;
    int best_place = 0;
    const auto try_place = [&](int place) {
        const std::int64_t r = red - nearest.red[place];
        const std::int64_t g = green - nearest.green[place];
        const std::int64_t b = blue - nearest.blue[place];
        std::int64_t distance = r * r + g * g + b * b;
        if constexpr (with_transparency) {
            const std::int64_t t = transparency - nearest.transparency[place];
            distance += t * t;
        }
        if (distance < best) {
            if constexpr (with_second) second = best;
            best = distance;
            best_place = place;
        } else if (with_second && distance < second) {
            second = distance;
        }
    };
    const std::int64_t& bound = with_second ? second : best;
    while (up < count || down >= 0) {
        const std::int64_t above = up < count ? std::int64_t{sums[place_at(up)]} - sum : INT64_MAX / 4;
        const std::int64_t below = down >= 0 ? std::int64_t{sum} - sums[place_at(down)] : INT64_MAX / 4;
        const std::int64_t gap = std::min(above, below);
        if (bound != INT64_MAX && gap * gap > guns * bound) break;
        if (above <= below) {
            try_place(place_at(up++));
        } else {
            try_place(place_at(down--));
        }
    }
    return Found{best_place, best, second};
}

// Whether the sorted search, from a colour of guns summing to `sum`, meets
// place `a` before place `b`: the nearer in sum first, of equally near the
// larger sum, and of one sum the lower place above the colour's sum and the
// higher below it.
bool met_before(const NearestPalette& nearest, std::int32_t sum, int a, int b) {
    const std::int64_t gap_a = std::int64_t{nearest.sum[a]} - sum,
                       gap_b = std::int64_t{nearest.sum[b]} - sum;
    if (std::abs(gap_a) != std::abs(gap_b)) return std::abs(gap_a) < std::abs(gap_b);
    if ((gap_a >= 0) != (gap_b >= 0)) return gap_a >= 0;
    return gap_a >= 0 ? a < b : a > b;
}

// The squared distances from (red, green, blue) to the `count` (at most
// 256) entries whose guns lie side by side in `reds`, `greens` and
// `blues`, each within narrow_top of the colour's, into `distances`, the
// rest of its last eight INT32_MAX (no distance is); the least of them.
// Worked out in vector lanes, on x86-64 eight at a time where the
// processor can.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
std::int32_t
lane_distances(const std::int32_t* reds, const std::int32_t* greens, const std::int32_t* blues,
               std::uint32_t count, std::int32_t red, std::int32_t green, std::int32_t blue,
               std::int32_t* distances) {
    std::int32_t best = INT32_MAX;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t r = red - reds[i], g = green - greens[i], b = blue - blues[i];
        distances[i] = r * r + g * g + b * b;
        best = std::min(best, distances[i]);
    }
    for (std::uint32_t i = count; i % 8 != 0; ++i) distances[i] = INT32_MAX;
    return best;
}

// Which of the eight distances from `distances` (aligned to 16 bytes) are
// `least`: bit i for distance i.
unsigned places_at(const std::int32_t* distances, std::int32_t least) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(least);
    const __m128i low =
        _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(distances)), wanted);
    const __m128i high =
        _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(distances + 4)), wanted);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                 _mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < 8; ++i) bits |= unsigned{distances[i] == least} << i;
    return bits;
#endif
}

// The nearest of the `count` places `place[0..count)` (in place order),
// whose guns lie side by side in `reds`, `greens` and `blues`: every
// distance, the least of them, then of the places at that distance the one
// the sorted search meets first (those are few: eight distances are
// compared with the least at a time, and only those equal to it walked).
Found nearest_of_lanes(const NearestPalette& nearest, const std::int32_t* reds,
                       const std::int32_t* greens, const std::int32_t* blues, const std::uint8_t* place,
                       std::uint32_t count, std::int32_t red, std::int32_t green, std::int32_t blue) {
    alignas(32) std::array<std::int32_t, 256> distances;
    const std::int32_t best =
        lane_distances(reds, greens, blues, count, red, green, blue, distances.data());
    int chosen = -1;
    for (std::uint32_t group = 0; group < count; group += 8) {
        // The last group's distances past `count` are none of them.
        for (unsigned bits = places_at(distances.data() + group, best); bits != 0; bits &= bits - 1) {
            const std::uint32_t i = group + static_cast<std::uint32_t>(__builtin_ctz(bits));
            if (chosen < 0 || met_before(nearest, red + green + blue, place[i], chosen))
                chosen = place[i];
        }
    }
    return Found{chosen, best, INT64_MAX};
}

// The search over the places of the opaque colour's cell: the nearest
// entry is among them, and of equally near ones all are, so it takes the
// one the sorted search over every place meets first. A few places are
// each tried; more (entries crowded in one part of the cube, as a
// gradient's are) are searched outward by sum. With `with_second`,
// `second` is no more than the second nearest distance: the second
// nearest of the cell's entries, or the nearest any other entry can be.
template <bool with_second>
Found search_grid(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                  std::int32_t blue) {
    const NearestGrid& grid = *nearest.grid;
    const auto span = [&](std::int32_t gun) {
        return static_cast<int>((std::uint64_t(gun) * grid.cell_reciprocal) >> 32);
    };
    const int cell = (span(red) * grid_cells + span(green)) * grid_cells + span(blue);
    const std::uint8_t* place = grid.places.get() + grid.start[cell];
    const std::uint8_t* const end = grid.places.get() + grid.start[cell + 1];
    Found found{0, INT64_MAX, INT64_MAX};
    if (!with_second && grid.top <= narrow_top) {
        const std::uint32_t first = grid.start[cell];
        return nearest_of_lanes(nearest, grid.place_red.data() + first, grid.place_green.data() + first,
                                grid.place_blue.data() + first, place,
                                static_cast<std::uint32_t>(end - place), red, green, blue);
    }
    if (end - place > grid_tried_places) {
        found = search_nearest<false, with_second, true>(nearest, red, green, blue, 0, place,
                                                         static_cast<int>(end - place));
    } else {
        for (; place != end; ++place) {
            const std::int64_t r = red - nearest.red[*place];
            const std::int64_t g = green - nearest.green[*place];
            const std::int64_t b = blue - nearest.blue[*place];
            const std::int64_t distance = r * r + g * g + b * b;
            if (distance < found.best) {
                if constexpr (with_second) found.second = found.best;
                found.best = distance;
                found.place = *place;
            } else {
                if (distance == found.best &&
                    met_before(nearest, red + green + blue, *place, found.place))
                    found.place = *place;
                if (with_second && distance < found.second) found.second = distance;
            }
        }
    }
    if constexpr (with_second)
        found.second = static_cast<std::int64_t>(
            std::min<std::uint64_t>(std::uint64_t(found.second), grid.outside[cell]));
    return found;
}

// Whether the opaque colour is one the grid serves.
bool on_grid(const NearestPalette& nearest, std::int32_t red, std::int32_t green, std::int32_t blue,
             std::int32_t transparency) {
    if (transparency != 0 || !nearest.gridded) return false;
    const std::int32_t top = nearest.grid->top;
    return red >= 0 && green >= 0 && blue >= 0 && red <= top && green <= top && blue <= top;
}

}  // namespace

NearestEntry nearest_entry(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                           std::int32_t blue, std::int32_t transparency) {
    if (on_grid(nearest, red, green, blue, transparency)) {
        const Found found = search_grid<false>(nearest, red, green, blue);
        return NearestEntry{nearest.entry[found.place], found.best};
    }
    const Found found = transparency == 0 && nearest.guns == 3
                            ? search_nearest<false, false>(nearest, red, green, blue, 0)
                            : search_nearest<true, false>(nearest, red, green, blue, transparency);
    return NearestEntry{nearest.entry[found.place], found.best};
}

std::optional<std::uint8_t> nearest_entry_of_cell(const NearestPalette& nearest, std::int32_t red,
                                                  std::int32_t green, std::int32_t blue,
                                                  std::int32_t transparency, std::int32_t half) {
    const bool opaque = transparency == 0 && nearest.guns == 3;
    const std::int64_t guns = opaque ? 3 : 4;
    if (nearest.count < 2)
        return nearest.count == 1 ? std::optional<std::uint8_t>{nearest.entry[0]} : std::nullopt;
    // The grid's second may be less than the true one: then the cell is
    // left without an answer more often, never given a wrong one.
    const Found found = on_grid(nearest, red, green, blue, transparency)
                            ? search_grid<true>(nearest, red, green, blue)
                        : opaque ? search_nearest<false, true>(nearest, red, green, blue, 0)
                                 : search_nearest<true, true>(nearest, red, green, blue, transparency);
    const std::int64_t best = found.best, second = found.second;
    // Every colour of the cell lies within `reach` of its centre: by the
    // triangle inequality the nearest entry stays nearer than any other
    // when the second nearest is more than twice that farther. The margin
    // in the comparison keeps rounding on the side of no answer.
    const double reach = std::sqrt(double(guns)) * half;
    const double bound = std::sqrt(double(best)) + 2 * reach;
    if (double(second) <= bound * bound * (1 + 1e-9) + 1) return std::nullopt;
    return nearest.entry[found.place];
}

}  // namespace glomph
