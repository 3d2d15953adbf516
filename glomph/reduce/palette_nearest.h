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
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "rgb_triple.h"

namespace glomph {

struct NearestPalette {
    std::uint16_t count = 0;
    std::array<std::int32_t, 256> red{}, green{}, blue{};  // scaled, sorted by their sum
    std::array<std::int32_t, 256> transparency{};          // scaled; 0 for an opaque entry
    std::array<std::int32_t, 256> sum{};
    std::int32_t guns = 3;                  // 4 when an entry has transparency
    std::array<std::uint8_t, 256> entry{};  // the palette index at each sorted place
};

// Sorts the first palette.size() (1 to 256) entries at `scale`, with the
// transparency of each when given (as many as entries).
void prepare_nearest(NearestPalette& nearest, std::span<const RgbTriple> palette, std::int32_t scale,
                     std::span<const std::uint8_t> transparency = {});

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
