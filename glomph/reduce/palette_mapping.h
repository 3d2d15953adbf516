// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping every pixel of the default colour step to its palette entry. A
// pixel whose rounded colour is an entry gets that entry; any other gets
// the entry nearest to its unrounded average (its block sum, compared with
// the entries times the divisor). With dithering, the error of a pixel
// that is not exact is diffused (7, 3, 5 and 1 sixteenths, to the right
// and to the next row) among its neighbours that are not exact either: an
// exact pixel neither takes nor gives error. The palette is then cut to
// the entries in use, the most used first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "colour_mapping.h"
#include "palette_choice.h"
#include "palette_histogram.h"

struct MappingWork {
    WorkArray<std::uint16_t> entry_of_colour;  // per histogram colour: its entry, or none
    WorkArray<std::int32_t> errors;            // dithering: two rows of red, green, blue, transparency
};

struct MappedPicture {
    std::uint64_t squared_error = 0;  // summed over the pixels, at the divisor's scale (x divisor^2)
    std::array<std::uint8_t, 256> transparency{};  // of each output entry: 255 - alpha
};

// Maps the sums (rows of `width`) to `indices`, then fills `output` with
// the entries in use and renumbers the indices to match. False when memory
// runs out.
bool map_to_palette(std::span<const GunSums> sums, std::uint32_t width, std::uint16_t divisor,
                    const ChosenPalette& palette, const ColourHistogram& histogram,
                    const std::uint64_t* seen, bool dither, std::uint8_t* indices, MappingWork& work,
                    OutputPalette& output, MappedPicture& mapped);

// The PSNR in dB of a summed squared error over `samples` gun values at
// `scale` (the error is at scale^2); none when there is no error.
std::optional<double> peak_signal_to_noise(std::uint64_t squared_error, std::uint64_t samples,
                                           std::uint32_t scale);
