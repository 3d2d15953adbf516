// SPDX-License-Identifier: GPL-3.0-or-later
// One stored row of a bitmap, as every bitmap reader of the glomph tools
// takes it: its size in the file, and its pixel indices unpacked.
//
// A stored row holds `width` pixels of 1, 4 or 8 bits each, the leftmost
// pixel in the highest bits of its byte, padded with fill bytes to a
// multiple of 4 bytes. (24- and 32-bit rows have the same size rule.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace glomph {

// Bytes of `width` pixels of `bits` bits each packed with no fill between
// them, the last byte filled out: (width x bits + 7) div 8. A PNG's row
// (its filter byte aside) and what unpack_row reads and pack_row writes.
constexpr std::uint64_t packed_row_size(std::uint64_t width, std::uint64_t bits) {
    return (width * bits + 7) / 8;
}

// Bytes of one stored row, fill bytes included: ((width x bits + 31) div 32) x 4.
constexpr std::uint32_t stored_row_size(std::uint32_t width, std::uint16_t bit_count) {
    return static_cast<std::uint32_t>((std::uint64_t{width} * bit_count + 31) / 32 * 4);
}

// The first `count` pixels of the packed row `packed`, at `bit_count` bits
// (1, 2, 4 or 8: a PNG's packed rows too), each index looked up in `table`
// and stored in `out`. The row must hold them: at least
// (count x bits + 7) div 8 bytes.
template <typename Table, typename Entry>
constexpr void unpack_row(const std::uint8_t* packed, std::uint16_t bit_count, std::uint32_t count,
                          const Table& table, Entry* out) {
    if (bit_count == 8) {
        for (std::uint32_t x = 0; x < count; ++x) out[x] = table[packed[x]];
        return;
    }
    const unsigned per_byte = 8u / bit_count;
    const auto mask = static_cast<unsigned>((1u << bit_count) - 1);
    std::uint32_t x = 0;
    for (std::size_t i = 0; x < count; ++i) {
        const unsigned byte = packed[i];
        for (unsigned p = 1; p <= per_byte && x < count; ++p, ++x) {
            out[x] = table[(byte >> (8 - bit_count * p)) & mask];
        }
    }
}

// Packs the `count` indices of `indices` at `bit_count` bits (1, 2, 4 or 8)
// into `packed`, each first looked up in `table`, the leftmost pixel in the
// highest bits of its byte: packed_row_size(count, bit_count) bytes, the
// bits past the last pixel zero. Each looked-up index must fit the bits.
template <typename Table>
constexpr void pack_row(const std::uint8_t* indices, std::uint16_t bit_count, std::uint32_t count,
                        const Table& table, std::uint8_t* packed) {
    if (bit_count == 8) {
        for (std::uint32_t x = 0; x < count; ++x)
            packed[x] = static_cast<std::uint8_t>(table[indices[x]]);
        return;
    }
    const unsigned per_byte = 8u / bit_count;
    const std::size_t size = static_cast<std::size_t>(packed_row_size(count, bit_count));
    for (std::size_t i = 0; i < size; ++i) packed[i] = 0;
    for (std::uint32_t x = 0; x < count; ++x) {
        const unsigned shift = 8 - bit_count * (x % per_byte + 1);
        packed[x / per_byte] =
            static_cast<std::uint8_t>(packed[x / per_byte] | (table[indices[x]] << shift));
    }
}

// The table that gives each index as itself, for a reader that keeps indices.
inline constexpr std::array<std::uint8_t, 256> plain_indices = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
    return table;
}();

}  // namespace glomph
