// SPDX-License-Identifier: GPL-3.0-or-later
// The size check every input passes before its work areas are allocated.
#include "picture_limits.h"

#include "engine_messages.h"

namespace glomph {

std::string refuse_picture_size(std::uint64_t width, std::uint64_t height) {
    if (width <= max_picture_side && height <= max_picture_side &&
        width * height <= max_picture_pixels) {
        return {};
    }
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels " + std::string(messages::larger_than_taken) + " (at most " + std::to_string(max_picture_side) +
           " on a side and " + std::to_string(max_picture_pixels) + " pixels)";
}

}  // namespace glomph
