// SPDX-License-Identifier: GPL-3.0-or-later
// Reading rows of pixels from memory.
#include "raw_input.h"

#include "engine_messages.h"
#include "picture_limits.h"

namespace glomph {

// Stops at the first check that fails and leaves its reason in `error`, which success does not
// touch. raw_row_at repeats none of these checks, so a RawInput has to pass here before its rows
// are read.
bool open_raw_input(const RawInput& raw, std::string& error) {
    if (std::string refused = refuse_picture_size(raw.width, raw.height); !refused.empty()) {
        error = std::move(refused);
        return false;
    }
    if (raw.width == 0 || raw.height == 0) {
        error = messages::no_pixels;
        return false;
    }
    const int layout = static_cast<int>(raw.layout);
    if (layout != 1 && layout != 3 && layout != 4) {
        error = "pixels of " + std::to_string(layout) + " bytes are not supported (1, 3 or 4)";
        return false;
    }
    // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider. Five
    // rgb pixels need 15 bytes: a stride of 16 passes, 14 is refused.
    const std::size_t row_bytes = std::size_t{raw.width} * static_cast<std::size_t>(layout);
    if (raw.stride < row_bytes) {
        error = "a stride of " + std::to_string(raw.stride) + " bytes is shorter than a row of " +
                std::to_string(row_bytes);
        return false;
    }
    if (raw.pixels == nullptr) {
        error = "no pixels given";
        return false;
    }
    return true;
}

// Moves next_row on without comparing it to the height, so the caller stops after `height` rows.
// The counter is unguarded: threads sharing one RawInput use raw_row_at.
void read_raw_row(RawInput& raw, const PixelPlacing& placing, GunSums* row) {
    raw_row_at(raw, placing, raw.next_row++, row);
}

void raw_row_at(const RawInput& raw, const PixelPlacing& placing, std::uint32_t y, GunSums* row) {
    const std::uint8_t* bytes = raw.pixels + raw.stride * y;
    const std::uint32_t width = raw.width;
    switch (raw.layout) {
    case PixelLayout::grey:
        for (std::uint32_t x = 0; x < width; ++x) row[x] = pack_colour(RgbTriple{bytes[x], bytes[x], bytes[x]});
        return;
    case PixelLayout::rgb:
        for (std::uint32_t x = 0; x < width; ++x, bytes += 3)
            row[x] = pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]});
        return;
    case PixelLayout::rgba:
        for (std::uint32_t x = 0; x < width; ++x, bytes += 4) {
            // Opaque pixels need no background, so only alpha below 255 uses `placing`.
            row[x] = bytes[3] == 255
                         ? pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]})
                         : pack_with_alpha(bytes[0], bytes[1], bytes[2], bytes[3], placing);
        }
        return;
    }
}

}  // namespace glomph
