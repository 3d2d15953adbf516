// SPDX-License-Identifier: GPL-3.0-or-later
// The nearest palette entry to a colour, by squared distance in RGB. The
// colour may be finer than a level: both it and the entries are taken at
// a common scale (the kernel's divisor, so that a block sum is the colour
// itself). The entries are sorted by the sum of their guns, and the search
// goes outward from the colour's own sum on both sides, stopping on a side
// once the difference of sums alone, squared over 3, passes the best
// distance found: no entry beyond it can be nearer. A palette with
// transparency has it as a fourth gun (255 - alpha, with the guns
// premultiplied by the alpha), counted in the sums and the distances.
//
// For an opaque palette of many entries that many colours are to be
// searched in, the colour cube is also cut into a grid of cells, each with
// the places of the entries that can be nearest to a colour of it (those no
// farther from the cell than the cell's farthest corner is from the entry
// whose farthest corner is nearest): an opaque colour is compared with the
// entries of its cell alone. Of equally near entries it takes the one the
// sorted search would meet first (nearest in sum, the larger sum first,
// then by place outward), so both find the same entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rgb_triple.h"

namespace glomph {

// The grid's cells a gun (a cell spans 256 / grid_cells levels) and the
// entries and searches from which a palette gets it; a cell of more places
// than `grid_tried_places` is searched outward by sum, a smaller one tried
// place by place. Measured on random noise and the photograph pages: 8
// cells a gun leave 22 places a cell of noise's palette and 56 of a photo
// page's (16: a third as many, for three times the building); below 65536
// searches (a wallpaper's 10000 colours) building the grid for each Lloyd
// pass costs more than it saves; a gradient's crowded entries are found
// sooner by their sums, scattered ones by trying each. Where the guns are
// small enough (every scale up to 10:Q), the nearest entry alone is found
// by working out every place's distance in vector lanes instead, then
// taking the least: the photograph page dune's whole run an eighth faster.
// Eight lanes at a time where the processor has AVX2 (the library picks
// at load), the least's places found by comparing eight distances with it
// at once, and a colour's cell found without division (cell_reciprocal)
// took another 7 to 17 % off the photograph pages' runs (dune 13 %,
// adwaita 17 %, garden 7 %) and 7 % off random noise's.
inline constexpr int grid_cells = 16;
inline constexpr int grid_cell_count = grid_cells * grid_cells * grid_cells;
inline constexpr std::size_t grid_places = std::size_t{grid_cell_count} * 256;
inline constexpr std::uint16_t grid_from_entries = 32;
inline constexpr std::uint32_t grid_from_searches = 65536;
inline constexpr int grid_tried_places = 32;
inline constexpr std::int32_t narrow_top = 26754;  // 3 x 26754^2 < 2^31

struct NearestGrid {
    std::int32_t cell_width = 0;  // levels a cell at the scale
    // 2^32 / cell_width rounded up: a gun value (0 to `top`) times it,
    // shifted down 32 bits, is its cell's span without a division (exact:
    // the rounding's error, under cell_width, times the value stays under
    // 2^32 for every scale up to 256).
    std::uint64_t cell_reciprocal = 0;
    std::int32_t top = 0;         // the largest gun value at the scale
    // Cell (r * grid_cells + g) * grid_cells + b has the places
    // places[start[cell]] .. places[start[cell + 1] - 1], in place order.
    std::array<std::uint32_t, grid_cell_count + 1> start{};
    std::unique_ptr<std::uint8_t[]> places;  // grid_places, of which the cells use some
    // The guns of the entry at each used place, side by side, for a scan of
    // a cell's places that the compiler turns into vector instructions;
    // used while the guns are small enough for their squared distances to
    // be summed in 32 bits (`top` at most narrow_top).
    std::vector<std::int32_t> place_red, place_green, place_blue;
    // Of each cell, the least squared distance of an entry not among its
    // places from the cell (UINT64_MAX when all are).
    std::array<std::uint64_t, grid_cell_count> outside{};
    // While building: each place's squared distance on one gun to the
    // nearest and the farthest value of each cell's span of that gun, the
    // same for cells of twice the side, and the places of those.
    std::array<std::array<std::array<std::uint32_t, 256>, grid_cells>, 3> nearest_gun{}, farthest_gun{};
    std::array<std::array<std::array<std::uint32_t, 256>, grid_cells / 2>, 3> coarse_nearest_gun{},
        coarse_farthest_gun{};
    std::array<std::uint32_t, grid_cell_count / 8 + 1> coarse_start{};
    std::array<std::uint64_t, grid_cell_count / 8> coarse_outside{};
    std::array<std::uint8_t, grid_cell_count / 8 * 256> coarse_places{};
};

struct NearestPalette {
    std::uint16_t count = 0;
    std::array<std::int32_t, 256> red{}, green{}, blue{};  // scaled, sorted by their sum
    std::array<std::int32_t, 256> transparency{};          // scaled; 0 for an opaque entry
    std::array<std::int32_t, 256> sum{};
    std::int32_t guns = 3;                  // 4 when an entry has transparency
    std::array<std::uint8_t, 256> entry{};  // the palette index at each sorted place
    bool gridded = false;                   // `grid` holds this palette's cells
    std::unique_ptr<NearestGrid> grid;      // kept for the next palette
};

// Sorts the first palette.size() (1 to 256) entries at `scale`, with the
// transparency of each when given (as many as entries). With `searches`,
// about as many as are to follow, it also builds the grid when they repay
// it (and memory for it is there: without, the sorted search serves).
void prepare_nearest(NearestPalette& nearest, std::span<const RgbTriple> palette, std::int32_t scale,
                     std::span<const std::uint8_t> transparency = {}, std::uint32_t searches = 0);

struct NearestEntry {
    std::uint8_t index;
    std::int64_t distance;  // squared, at the scale
};

// The nearest entry to (red, green, blue) at the scale; of equally near
// entries one chosen by their colours alone.
NearestEntry nearest_entry(const NearestPalette& nearest, std::int32_t red, std::int32_t green,
                           std::int32_t blue, std::int32_t transparency = 0);

// The entry nearest to every colour whose guns each lie within `half` of
// (red, green, blue, transparency), all at the scale; none when it cannot
// be sure that one entry is nearest to them all (nor that it is the only
// nearest: nearest_entry finds that same entry for each of them).
std::optional<std::uint8_t> nearest_entry_of_cell(const NearestPalette& nearest, std::int32_t red,
                                                  std::int32_t green, std::int32_t blue,
                                                  std::int32_t transparency, std::int32_t half);

}  // namespace glomph
