// SPDX-License-Identifier: GPL-3.0-or-later
// The reference glomph's reductions are checked against, computed the
// plain way: for each output pixel, every input pixel it covers weighted by
// the units they share (an input pixel Q x Q units, an output pixel P x P,
// the last column and row ending where the input ends), summed, and
// rounded to the nearest level, halves up. Colours are premultiplied by
// their alpha, and transparency (255 - alpha) is averaged as a gun.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "colour_pass.h"
#include "glomph_run.h"

namespace glomph_test {

struct Picture {
    int width;
    int height;
    std::vector<ColourPixel> pixels;  // top row first
};

// Pixels drawn from `palette` by a fixed pseudo-random sequence; many
// colours when the palette is empty.
inline Picture random_picture(int width, int height, std::uint32_t seed,
                              const std::vector<glomph::RgbTriple>& palette = {}) {
    Picture p{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t r = seed >> 8;
        p.pixels.push_back(ColourPixel{palette.empty()
                                           ? glomph::RgbTriple{static_cast<std::uint8_t>(r),
                                                               static_cast<std::uint8_t>(r >> 8),
                                                               static_cast<std::uint8_t>(r >> 16)}
                                           : palette[r % palette.size()]});
    }
    return p;
}

// The reference: each output pixel's exact area average, rounded to the
// nearest level (halves up), and its unrounded sum over its area, top row
// first. An input pixel is Q x Q units, an output pixel P x P; the last
// column and row end where the input ends.
struct Expected {
    std::uint32_t width = 0, height = 0;
    std::vector<glomph::RgbTriple> levels;  // premultiplied by the alpha
    std::vector<std::uint8_t> alphas;  // 255 - the transparency's level
    std::vector<std::array<std::int64_t, 3>> sums;
    std::vector<std::int64_t> areas;
};

inline std::uint32_t expected_side(std::uint32_t side, glomph::ScaleRatio s) {
    // The nearest whole number to side * Q / P, halves up, at least 1.
    const double exact = double(side) * s.output / s.input;
    const auto nearest = static_cast<std::uint32_t>(std::floor(exact + 0.5));
    return std::max(nearest, 1u);
}

inline Expected expected_averages(const Picture& picture, glomph::ScaleRatio s) {
    Expected e;
    e.width = expected_side(std::uint32_t(picture.width), s);
    e.height = expected_side(std::uint32_t(picture.height), s);
    const auto overlap = [&](std::int64_t out, std::int64_t in, std::uint32_t outputs, int inputs) {
        const std::int64_t start = out * s.input;
        const std::int64_t end = out + 1 == outputs ? std::int64_t{inputs} * s.output : start + s.input;
        return std::max<std::int64_t>(
            0, std::min(end, (in + 1) * s.output) - std::max(start, in * std::int64_t{s.output}));
    };
    for (std::uint32_t oy = 0; oy < e.height; ++oy) {
        for (std::uint32_t ox = 0; ox < e.width; ++ox) {
            std::array<std::int64_t, 3> sum{};
            std::int64_t transparency = 0;
            std::int64_t area = 0;
            for (int y = 0; y < picture.height; ++y) {
                const std::int64_t down = overlap(oy, y, e.height, picture.height);
                if (down == 0) continue;
                for (int x = 0; x < picture.width; ++x) {
                    const std::int64_t weight = down * overlap(ox, x, e.width, picture.width);
                    const ColourPixel& pixel = picture.pixels[std::size_t(y * picture.width + x)];
                    const auto times_alpha = [&](int gun) { return (gun * pixel.alpha + 127) / 255; };
                    sum[0] += weight * times_alpha(pixel.colour.red);
                    sum[1] += weight * times_alpha(pixel.colour.green);
                    sum[2] += weight * times_alpha(pixel.colour.blue);
                    transparency += weight * (255 - pixel.alpha);
                    area += weight;
                }
            }
            const auto level = [&](std::int64_t v) { return std::uint8_t((2 * v + area) / (2 * area)); };
            e.levels.push_back(glomph::RgbTriple{level(sum[0]), level(sum[1]), level(sum[2])});
            e.alphas.push_back(static_cast<std::uint8_t>(255 - level(transparency)));
            e.sums.push_back(sum);
            e.areas.push_back(area);
        }
    }
    return e;
}

}  // namespace glomph_test
