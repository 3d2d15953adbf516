// SPDX-License-Identifier: GPL-3.0-or-later
// The sorted search for the nearest entry.
#include "palette_nearest.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace glomph {

void prepare_nearest(NearestPalette& nearest, std::span<const RgbTriple> palette, std::int32_t scale,
                     std::span<const std::uint8_t> transparency) {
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
}

namespace {

struct Found {
    int place;
    std::int64_t best, second;  // squared distances; second only when asked for
};

// The search, with the fourth gun only when a colour or an entry has
// transparency; with `with_second`, until no entry beyond can be nearer
// than the second nearest found.
template <bool with_transparency, bool with_second>
Found search_nearest(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                     std::int32_t blue, std::int32_t transparency) {
    const std::int32_t sum = red + green + blue + transparency;
    const std::int64_t guns = with_transparency ? 4 : 3;
    const std::int32_t* sums = nearest.sum.data();
    const int count = nearest.count;
    int up = static_cast<int>(std::lower_bound(sums, sums + count, sum) - sums);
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
        const std::int64_t above = up < count ? std::int64_t{sums[up]} - sum : INT64_MAX / 4;
        const std::int64_t below = down >= 0 ? std::int64_t{sum} - sums[down] : INT64_MAX / 4;
        const std::int64_t gap = std::min(above, below);
        if (bound != INT64_MAX && gap * gap > guns * bound) break;
        if (above <= below) {
            try_place(up++);
        } else {
            try_place(down--);
        }
    }
    return Found{best_place, best, second};
}

}  // namespace

NearestEntry nearest_entry(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                           std::int32_t blue, std::int32_t transparency) {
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
    const Found found = opaque ? search_nearest<false, true>(nearest, red, green, blue, 0)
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
