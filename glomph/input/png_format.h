// SPDX-License-Identifier: GPL-3.0-or-later
// What the PNG decoder and the writer share of the format: a chunk is its
// data's length (4 bytes, most significant first), its type (4 letters),
// the data, and the CRC-32 of the type and data; the Paeth predictor of
// row filter type 4.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::uint32_t png_u32_at(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

inline void append_png_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends a chunk of `type` with its length and CRC to `file`.
inline void append_png_chunk(std::vector<std::uint8_t>& file, const char type[4],
                             const std::uint8_t* data, std::size_t size) {
    append_png_u32(file, static_cast<std::uint32_t>(size));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    if (size != 0) file.insert(file.end(), data, data + size);
    append_png_u32(file, static_cast<std::uint32_t>(libdeflate_crc32(0, file.data() + start, size + 4)));
}

// Of the byte to the left, the one above and the one above-left, the one
// nearest to left + above - above-left, ties going to them in that order.
inline std::uint8_t png_paeth(int left, int up, int up_left) {
    const int p = left + up - up_left;
    const int to_left = std::abs(p - left), to_up = std::abs(p - up), to_up_left = std::abs(p - up_left);
    if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(to_up <= to_up_left ? up : up_left);
}
