// SPDX-License-Identifier: GPL-3.0-or-later
// The loader tests' colours and the colours a picture must show.
#include "image_fixture.h"

#include <random>
#include <set>

using namespace glomph;

namespace image_fixture {

// Draws repeatable colour tables from a seeded generator and computes the colour a picture must
// show at a position, straight from its indices and table.
std::vector<RgbTriple> distinct_colours(std::size_t count, std::uint8_t seed) {
    std::mt19937 generator(seed);
    // Zero counts as already seen, which keeps black out of the result.
    std::set<std::uint32_t> seen{0};
    std::vector<RgbTriple> colours;
    while (colours.size() < count) {
        const std::uint32_t c = generator() & 0xFFFFFFu;
        if (!seen.insert(c).second) continue;
        colours.push_back({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c)});
    }
    return colours;
}

std::uint32_t rgb(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

std::uint32_t shown_colour(const fixture::Bitmap& b, std::int32_t x, std::int32_t y) {
    // Rows are stored bottom-up: at height 3, y 0 reads stored row 2. The checked at() throws on
    // an index outside the picture or its table.
    const std::uint8_t index =
        b.indices.at(static_cast<std::size_t>(b.height - 1 - y) * static_cast<std::size_t>(b.width) +
                     static_cast<std::size_t>(x));
    return rgb(b.colours.at(index));
}

}  // namespace image_fixture
