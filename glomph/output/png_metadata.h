// SPDX-License-Identifier: GPL-3.0-or-later
// The chunks a PNG output keeps from a PNG input. The colour-space chunks
// (sRGB, gAMA, cHRM, iCCP) are kept as they are, since the output's
// colours mean what the input's meant; so are the text chunks (tEXt, zTXt,
// iTXt), before and after the picture data, but for those whose keyword
// starts with "date:" (date:create, date:modify), which give the old
// file's dates. pHYs is scaled to the new size: P:Q gives Q / P of the
// pixels per unit, 3:2 two thirds, 2:1 half (a 144 dpi screen shot becomes
// 96 or 72 dpi), rounded to the nearest; one of unit 0, an aspect ratio and
// no density, is kept as it is. tIME and the date texts (the output is a new
// picture) and every other chunk are dropped; --strip
// drops them all, and a BMP output carries none.
#pragma once

#include <spng.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "png_chunks.h"
#include "png_input.h"
#include "reduction.h"

namespace glomph {

struct PngText {
    int type = SPNG_TEXT;  // SPNG_TEXT, SPNG_ZTXT or SPNG_ITXT
    std::string keyword;
    std::string text;
    std::uint8_t compressed = 0;  // iTXt only
    std::string language;         // iTXt only
    std::string translated_keyword;
};

struct PngIccProfile {
    std::string name;
    std::vector<char> profile;
};

struct PngMetadata {
    std::optional<std::uint8_t> srgb_intent;
    std::optional<std::uint32_t> gamma;  // times 100000
    std::optional<spng_chrm_int> chromaticities;
    std::optional<PngIccProfile> icc_profile;
    std::optional<spng_phys> pixel_size;  // already scaled to the output
    std::vector<PngText> texts;
};

// The pixels per unit of a pHYs for the output at `scale`.
std::uint32_t scaled_pixels_per_unit(std::uint32_t pixels_per_unit, ScaleRatio scale);

// Reads the kept chunks from a decoder whose rows are all read (the chunks
// after the picture data are read here). False with the reason in `error`
// for a damaged chunk.
bool read_png_metadata(PngInput& input, ScaleRatio scale, PngMetadata& kept, std::string& error);

// Notes in `chunks` those of the kinds kept that passed to the decoder
// whole but that it did not keep, being malformed (a gAMA of one byte).
void note_malformed_chunks(const PngMetadata& kept, PngChunkReader& chunks);

// Appends the kept chunks to a PNG file being written: the colour-space
// chunks, which come before its palette, and the others, which come after.
void append_metadata_before_palette(std::vector<std::uint8_t>& file, const PngMetadata& kept);
void append_metadata_after_palette(std::vector<std::uint8_t>& file, const PngMetadata& kept);

}  // namespace glomph
