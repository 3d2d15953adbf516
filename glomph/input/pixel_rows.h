// SPDX-License-Identifier: GPL-3.0-or-later
// What every input decoder gives the reduction: the picture's size, the
// order its rows arrive in, and each row as packed colours (GunSums, one
// word per pixel, red, green and blue in 16-bit lanes). Palette pictures
// are packed through their colour table, true-colour pictures pixel by
// pixel; both give the same words for the same colours, so one kernel
// serves them all. Transparent pixels are put on the background first.
#pragma once

#include <cstdint>

#include "engines.h"
#include "rgb_triple.h"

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

// The fields of a bitmap input that carry into a bitmap output.
struct CarriedBmpFields {
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
};
