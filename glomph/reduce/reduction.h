// One picture reduced: the work areas sized and allocated, the pass over
// its rows, the smallest fitting shift, and the first-fit mapping of the
// averaged colours at the shift in use, in the order the console reducers
// meet them. At a given shift the palette and indices are those the console
// program gives at that shift.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colour_mapping.h"
#include "colour_pass.h"
#include "picture_source.h"
#include "shift_search.h"
#include "work_array.h"

struct PictureRequest {
    Engine engine = Engine::three_to_two;
    std::optional<std::int16_t> shift;  // none: the smallest that fits
};

struct ReducedPicture {
    PassSizes sizes{};
    std::int16_t fitting_shift = 0;   // the smallest shift that fits
    std::uint32_t colours = 0;        // palette entries in use
    bool overflow = false;            // more than 256 colours at the given shift: nothing mapped
    ReductionState state{};           // the output palette, and in clip_shift the shift in use
    WorkArray<std::uint8_t> indices;  // output_width x output_height, stored order (bottom row first)
};

// The work areas of one worker: sized for each picture before its pass,
// and kept for the worker's next picture (grown when that one is larger).
struct PictureWork {
    PassWork pass;
    ColourSets sets;
    ReducedPicture picture;
};

// Reduces the opened picture into work.picture. False with the reason in
// `error` when its rows cannot be read or memory runs out; an overflow is
// not an error.
bool reduce_picture(PictureSource& source, const PictureRequest& request, PictureWork& work,
                    std::string& error);
