// SPDX-License-Identifier: GPL-3.0-or-later
// The largest picture glomph takes, checked as soon as a header gives the
// size and before anything is allocated for it: damaged or hostile files
// claim absurd sizes, and the work areas grow with the picture.
#pragma once

#include <cstdint>
#include <string>

namespace glomph {

inline constexpr std::uint32_t max_picture_side = 32768;
inline constexpr std::uint64_t max_picture_pixels = std::uint64_t{1} << 28;

// Empty when the size is within the limits, else the line that refuses it.
std::string refuse_picture_size(std::uint64_t width, std::uint64_t height);

}  // namespace glomph
