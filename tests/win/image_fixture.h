// SPDX-License-Identifier: GPL-3.0-or-later
// What the loader's tests add to the shared bitmap files (bitmap_fixture.h):
// 1-, 4- and 8-bit pictures whose fill bits are set and whose biSizeImage
// no loader may trust, their colours, and the colours a loaded picture must
// show.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap_fixture.h"
#include "rgb_triple.h"

namespace image_fixture {

// A picture whose index at (column, stored row) is given by `pattern`,
// reduced to the bit count's range. Its fill bits are set, so an expansion
// that shows them cannot pass for zeros, and its biSizeImage is 0xDEADBEEF.
template <typename Pattern>
fixture::Bitmap patterned(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                          std::vector<glomph::RgbTriple> colours, Pattern pattern) {
    fixture::Bitmap b;
    b.width = width;
    b.height = height;
    b.bit_count = bit_count;
    b.colours = std::move(colours);
    b.fill = 0xFF;
    b.size_image = 0xDEADBEEF;
    b.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const unsigned mask = (1u << bit_count) - 1u;
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            b.at(c, r) = static_cast<std::uint8_t>(pattern(c, r) & mask);
        }
    }
    return b;
}

// `count` colours, all different and none black.
std::vector<glomph::RgbTriple> distinct_colours(std::size_t count, std::uint8_t seed = 0);

// The 0x00RRGGBB colour the picture shows at (x, y) of the client area,
// counting y from the top: stored row height - 1 - y.
std::uint32_t shown_colour(const fixture::Bitmap& bitmap, std::int32_t x, std::int32_t y);
std::uint32_t rgb(glomph::RgbTriple colour);

}  // namespace image_fixture
