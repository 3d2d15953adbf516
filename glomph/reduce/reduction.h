// SPDX-License-Identifier: GPL-3.0-or-later
// One picture reduced: the work areas sized and allocated, the pass over
// its rows, then one of two colour steps. By default the palette step:
// every pixel's average rounded, the palette the picture's own colours when
// they fit, else its frequent colours kept and the rest quantised, and
// every pixel mapped to its nearest entry. With clipping (--shift): the
// smallest fitting shift, and the first-fit mapping of the averaged colours
// at the shift in use, in the order the console reducers meet them; at a
// given shift the palette and indices are those the console program gives
// at that shift.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colour_mapping.h"
#include "colour_pass.h"
#include "palette_choice.h"
#include "palette_histogram.h"
#include "palette_mapping.h"
#include "picture_source.h"
#include "shift_search.h"
#include "task_hook.h"
#include "work_array.h"

namespace glomph {

struct PictureRequest {
    ScaleRatio scale{3, 2};             // the input's side over the output's (--scale, --half)
    bool clipping = false;              // --shift: clip instead of the palette step (3:2 or 2:1)
    std::optional<std::int16_t> shift;  // clipping at this shift; none: the smallest that fits
    std::uint16_t colours = 256;        // palette step: entries at most (2 to 256)
    Dithering dither = Dithering::smooth;  // palette step: the pixels whose error is diffused
    TaskHook tasks;  // runs the picture's tasks on the caller's threads; none: one core
};

struct ReducedPicture {
    PassSizes sizes{};
    PaletteOrigin palette = PaletteOrigin::clipped;
    std::uint16_t kept = 0;          // kept and quantised: entries kept as they are ...
    std::uint16_t quantised = 0;     // ... and the quantiser's
    std::optional<double> psnr;      // against the averaged colours; none without error
    std::int16_t fitting_shift = 0;  // clipping: the smallest shift that fits
    std::uint32_t colours = 0;       // palette entries in use
    bool overflow = false;           // more than 256 colours at the given shift: nothing mapped
    std::int16_t clip_shift = 0;     // clipping: the shift in use
    OutputPalette output_palette{};  // entries 0 .. colours - 1 in use, as the writers give them
    // Of each output entry, 255 - alpha (0 when opaque); its colour in
    // output_palette is then premultiplied by the alpha.
    std::array<std::uint8_t, 256> transparency{};
    WorkArray<std::uint8_t> indices;  // output_width x output_height, stored order (bottom row first)
};

// The work areas of one worker: sized for each picture before its pass,
// and kept for the worker's next picture (grown when that one is larger).
struct PictureWork {
    PassWork pass;
    ColourSets sets;
    ColourHistogram histogram;
    ChosenPalette palette;
    MappingWork mapping;
    ReductionState clipping;  // the clipping's first-fit mapping, the console reducers' own
    ReducedPicture picture;
};

// Why a picture overflowed: "needs more than 256 colours at shift 2;
// shift 4 fits".
std::string shift_overflow_message(std::int16_t shift, std::int16_t fitting_shift);

// Reduces the opened picture into work.picture. False with the reason in
// `error` when its rows cannot be read or memory runs out; an overflow is
// not an error.
bool reduce_picture(PictureSource& source, const PictureRequest& request, PictureWork& work,
                    std::string& error);

}  // namespace glomph
