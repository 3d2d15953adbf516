// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping every pixel of the default colour step to its palette entry. A
// pixel whose rounded colour is an entry gets that entry; any other gets
// the entry nearest to its unrounded average (its block sum, compared with
// the entries times the divisor). With dithering, the error of a pixel
// that is dithered is diffused (7, 3, 5 and 1 sixteenths, to the right and
// to the next row) among its neighbours that are dithered too; any other
// pixel neither takes nor gives error. Dithering::every dithers every
// pixel that is not exact; Dithering::smooth only those that are not exact
// and differ from none of their four neighbours by more than
// `smooth_step` levels of a gun (photographs, gradients, shadows), passing
// on part of the error and taking no more than a bound of it, held in
// sixteenths of the divisor's units: the pixels at the edges of letters,
// lines and icons keep their nearest entries. A smooth pixel whose average
// lies exactly half way between two levels of a gun (at 2:1 and other even
// divisors) is dithered though its rounded colour is an entry: rounded half
// up, a gradient of such pixels would stand half a level too light. The
// palette is then cut to the entries in use, the most used first (equally
// used ones in colour order), so that the bytes depend on the picture and
// the options alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "colour_mapping.h"
#include "palette_choice.h"
#include "palette_histogram.h"
#include "task_hook.h"

namespace glomph {

enum class Dithering : std::uint8_t { none, smooth, every };

// Dithering::smooth: the largest step between neighbours that still counts
// as smooth, in levels of one gun; the share of a pixel's error passed on
// (sixteenths); and the most error a pixel takes from its neighbours, in
// levels of a gun. Measured on the screen shot corpus (bench/quality-run):
// steps of 8, 16 and 32 levels blur the viewer's error alike on gradients,
// and 32 dithers photographs enough for butteraugli's distance to fall to
// the dithered pipeline's; passing all the error and carrying it unbounded
// (as Dithering::every does) makes photographs' worst pixels 90 to 150
// levels off and costs them a dB of PSNR, 13 sixteenths and 12 levels keep
// them at the undithered worst and cost 0.1 to 0.5 dB of the viewer's gain.
// Errors in whole units of the divisor lose every error under half a level
// at 2:1 (7/16 of it truncates to nothing); dithering the half-way pixels
// brings Qt Designer's faint gradients at 2:1 from 66 to 75 dB of the
// viewer's error.
inline constexpr std::int32_t smooth_step = 32;
inline constexpr std::int32_t smooth_passed_sixteenths = 13;
inline constexpr std::int32_t smooth_carried_limit = 12;

struct MappingWork {
    WorkArray<std::uint16_t> entry_of_colour;  // per histogram colour: its entry, or none
    WorkArray<std::int32_t> errors;            // dithering: per run of rows, diffusion_error_words
    WorkArray<std::uint64_t> dithered;     // dithering: a bit per pixel to diffuse, rows in whole words
    WorkArray<std::uint64_t> band_totals;  // per task: its squared error, then its entries' uses
};

// The most tasks a picture's mapping is split into (each at least
// `least_mapped_pixels`), whatever the threads that run them.
inline constexpr std::size_t most_mapping_tasks = most_tasks;
inline constexpr std::size_t least_mapped_pixels = 1 << 14;
// The dither's diffusion: at most this many runs of rows side by side, of
// at least `least_diffused_rows` rows each, each with two rows of red,
// green, blue and transparency errors and a column of margin on each side.
inline constexpr std::size_t most_diffusion_tasks = 16;
inline constexpr std::size_t least_diffused_rows = 16;
constexpr std::size_t diffusion_error_words(std::size_t width) { return 8 * (width + 2); }

// The bytes of MappingWork's dithering and task areas for a picture of the
// output's size.
std::uint64_t mapping_work_bytes(std::uint32_t width, std::uint32_t height, Dithering dither);

// The block sums to map and what is known of them.
struct BlockSums {
    std::span<const GunSums> sums;  // rows of `width`, stored order
    std::uint32_t width = 0;
    std::uint16_t divisor = 1;                   // of every sum: P * P
    const ColourHistogram* histogram = nullptr;  // their rounded colours (count_rounded_colours)
    const std::uint64_t* seen = nullptr;         // and the set it left them in
};

struct MappedPicture {
    std::uint64_t squared_error = 0;  // summed over the pixels, at the divisor's scale (x divisor^2)
    std::array<std::uint8_t, 256> transparency{};  // of each output entry: 255 - alpha
};

// Maps the sums to `indices`, then fills `output` with the entries in use
// and renumbers the indices to match. The pixels are mapped in bands of
// rows through `tasks`; the error of dithered pixels is diffused after,
// row by row, as on one core. False with the reason in `error` when memory
// runs out or the hook returned before running every task.
bool map_to_palette(const BlockSums& sums, const ChosenPalette& palette, Dithering dither,
                    const TaskHook& tasks, std::uint8_t* indices, MappingWork& work,
                    OutputPalette& output, MappedPicture& mapped, std::string& error);

// The PSNR in dB of a summed squared error over `samples` gun values at
// `scale` (the error is at scale^2); none when there is no error.
std::optional<double> peak_signal_to_noise(std::uint64_t squared_error, std::uint64_t samples,
                                           std::uint32_t scale);

}  // namespace glomph
