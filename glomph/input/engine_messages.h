// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's own lines about a file that its decoders do not give: one
// table that the engine, the program and the tests share. Each is the
// start of a message, the words after "glomph: NAME: "; the code adds the
// numbers or names it refers to.
#pragma once

#include <string_view>

namespace glomph {

namespace messages {

// A regular BMP file shorter than the offset of its rows plus their bytes.
inline constexpr std::string_view bmp_shorter_than_rows =
    "truncated BMP: the file is shorter than its pixel rows";

// A regular PNG file that no deflate data of its length could expand to the
// rows its header gives.
inline constexpr std::string_view png_shorter_than_rows =
    "truncated PNG file: too short to hold the pixels its header gives";

// A PNG whose ancillary chunks pass the decoder's limits, which hold what
// it keeps of them (text above all) in bounds.
inline constexpr std::string_view png_chunk_limits =
    "PNG beyond glomph's limits: more than 1000 text chunks, or more than 64 MiB of chunks";

// A picture whose header gives a width or height of 0.
inline constexpr std::string_view no_pixels = "has no pixels (a width or height of 0)";

// Memory for the work areas could not be had.
inline constexpr std::string_view out_of_memory = "out of memory";

// The caller's task hook returned before it had run every task it was given.
inline constexpr std::string_view tasks_not_run = "the task hook returned before running every task";

// Within the line that refuses a picture beyond the size limits
// (picture_limits.h).
inline constexpr std::string_view larger_than_taken = "is larger than glomph takes";

}  // namespace messages

}  // namespace glomph
