// SPDX-License-Identifier: GPL-3.0-or-later
// The two picture formats glomph reads and writes: an input's is told by
// its first bytes, an output's by --png or --bmp, by the name -o gives, or
// else by its input's.
#pragma once

#include <cstdint>
#include <string_view>

namespace glomph {

enum class PictureFormat : std::uint8_t { png, bmp };

constexpr std::string_view extension_of(PictureFormat format) {
    return format == PictureFormat::png ? ".png" : ".bmp";
}

}  // namespace glomph
