// SPDX-License-Identifier: GPL-3.0-or-later
// A colour as the reduction core handles it: red, green, blue, one byte each.
#pragma once

#include <cstdint>

namespace glomph {

struct RgbTriple {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend constexpr bool operator==(const RgbTriple&, const RgbTriple&) = default;
};

}  // namespace glomph
