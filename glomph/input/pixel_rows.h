// SPDX-License-Identifier: GPL-3.0-or-later
// What every input decoder gives the reduction: the picture's size, the
// order its rows arrive in, and each row as packed colours (GunSums, one
// word per pixel, red, green and blue in 16-bit lanes). Palette pictures
// are packed through their colour table, true-colour pictures pixel by
// pixel; both give the same words for the same colours, so one kernel
// serves them all. Transparent pixels are put on the background first, or,
// when the transparency is kept, packed premultiplied: each gun times the
// pixel's alpha over 255 (rounded), and 255 - alpha, its transparency, in
// the fourth lane (bits 48-63), so that an opaque pixel packs the same
// either way and the kernels average transparency as they do the guns.
#pragma once

#include <cstdint>

#include "engines.h"
#include "rgb_triple.h"

namespace glomph {

// The colour a pixel of coverage `alpha` (0 transparent, 255 opaque) shows
// on `background`, rounded to the nearest value.
constexpr std::uint8_t over_background(std::uint8_t colour, std::uint8_t alpha,
                                       std::uint8_t background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

constexpr GunSums pack_over_background(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                       std::uint8_t alpha, RgbTriple background) {
    return pack_colour(RgbTriple{over_background(red, alpha, background.red),
                                 over_background(green, alpha, background.green),
                                 over_background(blue, alpha, background.blue)});
}

constexpr GunSums pack_premultiplied(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                     std::uint8_t alpha) {
    const auto times_alpha = [alpha](std::uint8_t colour) {
        return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
    };
    return pack_colour(RgbTriple{times_alpha(red), times_alpha(green), times_alpha(blue)}) |
           (GunSums{static_cast<std::uint8_t>(255 - alpha)} << 48);
}

// A gun premultiplied by `alpha` divided by it again, rounded: the plain
// gun of a palette entry with transparency (0 when fully transparent).
constexpr std::uint8_t divided_by_alpha(unsigned gun, unsigned alpha) {
    if (alpha == 0) return 0;
    const unsigned plain = (2 * gun * 255 + alpha) / (2 * alpha);
    return static_cast<std::uint8_t>(plain < 255 ? plain : 255);
}

// What a pixel of coverage `alpha` packs as: premultiplied when the
// transparency is kept, else on the background.
struct PixelPlacing {
    RgbTriple background{255, 255, 255};
    bool keeps_alpha = false;
};

constexpr GunSums pack_with_alpha(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::uint8_t alpha, const PixelPlacing& placing) {
    return placing.keeps_alpha ? pack_premultiplied(red, green, blue, alpha)
                               : pack_over_background(red, green, blue, alpha, placing.background);
}

// The fields of a bitmap input that carry into a bitmap output.
struct CarriedBmpFields {
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
};

}  // namespace glomph
