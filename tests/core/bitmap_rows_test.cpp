// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap row codec: stored row sizes at every bit count, and unpacking
// packed rows pixel by pixel through a table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "bitmap_rows.h"

using namespace glomph;

namespace {

// Each expected size is the row's bits rounded up to whole 32-bit words, given in bytes. Width 33
// at 1 bit needs two words, so 8; width 5 at 24 bits is 15 bytes, so 16. Width 0 must give 0, not
// one word.
TEST(StoredRowSize, RaisesEachBitCountToWholeWords) {
    struct Case {
        std::uint32_t width;
        std::uint16_t bits;
        std::uint32_t size;
    };
    const Case cases[] = {
        {0, 1, 0},  {1, 1, 4},   {32, 1, 4},    {33, 1, 8}, {800, 1, 100},       {1, 4, 4},
        {8, 4, 4},  {9, 4, 8},   {799, 4, 400}, {1, 8, 4},  {5, 8, 8},           {641, 8, 644},
        {1, 24, 4}, {3, 24, 12}, {5, 24, 16},   {1, 32, 4}, {32768, 32, 131072},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored_row_size(c.width, c.bits), c.size) << c.bits << " bits, width " << c.width;
    }
}

TEST(UnpackRow, OneBitMostSignificantFirstFourBitsHighNibbleFirstAndNoFurther) {
    const std::uint8_t packed[] = {0x80, 0x01, 0xA5};
    std::uint8_t out[26];
    // The 0x77 fill is a guard: out is longer than either row, so the byte just after the last
    // pixel shows an overrun.
    std::memset(out, 0x77, sizeof out);
    unpack_row(packed, 1, 24, plain_indices, out);
    // 0xA5 is 10100101, which gives the last eight values here; read as nibbles below, it gives 10
    // and 5.
    const std::uint8_t one_bit[24] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(out, one_bit, 24), 0);
    EXPECT_EQ(out[24], 0x77);

    // Filled afresh, since the first unpack already left values in these slots that would hide a
    // missing write or an overrun.
    std::memset(out, 0x77, sizeof out);
    unpack_row(packed, 4, 6, plain_indices, out);
    const std::uint8_t four_bits[6] = {8, 0, 0, 1, 10, 5};
    EXPECT_EQ(std::memcmp(out, four_bits, 6), 0);
    EXPECT_EQ(out[6], 0x77);
}

// A count that ends inside a byte stops there; each index goes through the table.
TEST(UnpackRow, StopsAtTheCountAndLooksEachIndexUp) {
    std::array<std::uint32_t, 256> table{};
    // Entries run from 1000 to 1255, so a looked-up value can't be confused with a raw index or
    // with the 7 that marks an untouched slot.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = 1000 + static_cast<std::uint32_t>(i);
    const std::uint8_t packed[] = {0xC3, 0x5F, 0xFF};
    struct Case {
        std::uint16_t bits;
        std::uint32_t count;
        std::array<std::uint32_t, 10> expected;  // then 7s
    };
    // Ten 1-bit pixels take all of 0xC3 and the top two bits of 0x5F, 0 then 1. Three 4-bit pixels
    // stop halfway through 0x5F.
    const Case cases[] = {
        {1, 10, {1001, 1001, 1000, 1000, 1000, 1000, 1001, 1001, 1000, 1001}},
        {1, 3, {1001, 1001, 1000, 7, 7, 7, 7, 7, 7, 7}},
        {4, 3, {1012, 1003, 1005, 7, 7, 7, 7, 7, 7, 7}},
        {8, 2, {1195, 1095, 7, 7, 7, 7, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.count << " pixels");
        std::array<std::uint32_t, 10> out;
        out.fill(7);
        unpack_row(packed, c.bits, c.count, table, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

TEST(PackedRowSize, RoundsUpToWholeBytesOnly) {
    // Each case is width, bits, expected bytes. Three 24-bit pixels stay at 9 bytes with no word
    // padding, and the last case has a bit count that overflows 32 bits.
    const std::uint64_t cases[][3] = {
        {0, 1, 0}, {1, 1, 1}, {8, 1, 1}, {9, 1, 2},  {3, 2, 1},
        {5, 2, 2}, {3, 4, 2}, {7, 8, 7}, {3, 24, 9}, {0xFFFFFFFF, 64, 0x7FFFFFFF8}};
    for (const auto& c : cases)
        EXPECT_EQ(packed_row_size(c[0], c[1]), c[2]) << c[1] << " bits, width " << c[0];
}

// pack_row writes what unpack_row reads back, through its table, with the
// bits past the last pixel zero and no byte past the packed size touched.
TEST(PackRow, UnpacksToTheLookedUpIndicesWithZeroTail) {
    std::array<std::uint8_t, 256> flip{};
    // This table is its own inverse, so a source of 255 - v packs as v.
    for (std::size_t i = 0; i < flip.size(); ++i) flip[i] = static_cast<std::uint8_t>(255 - i);
    const std::uint8_t values[11] = {0, 1, 2, 3, 5, 6, 0, 2, 4, 201, 3};
    for (const std::uint16_t bits : {1, 2, 4, 8}) {
        // Indices whose looked-up values fit the bits.
        const unsigned mask = (1u << bits) - 1;
        std::uint8_t source[11];
        for (int i = 0; i < 11; ++i) source[i] = static_cast<std::uint8_t>(255 - (values[i] & mask));
        // The widest row takes 11 bytes, which leaves room for the guard byte at packed[size].
        std::uint8_t packed[13];
        std::memset(packed, 0xEE, sizeof packed);
        pack_row(source, bits, 11, flip, packed);
        const auto size = static_cast<std::size_t>(packed_row_size(11, bits));
        EXPECT_EQ(packed[size], 0xEE) << bits << " bits";
        // Eleven pixels leave 5, 2, 4 and 0 spare bits at 1, 2, 4 and 8 bits; with none spare the
        // mask is 0 and the check passes trivially.
        const unsigned spare = size * 8 - 11u * bits;
        EXPECT_EQ(packed[size - 1] & ((1u << spare) - 1), 0u) << bits << " bits";
        std::uint8_t back[11];
        unpack_row(packed, bits, 11, plain_indices, back);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(back[i], flip[source[i]]) << bits << " bits, pixel " << i;
    }
    const std::uint8_t ones[3] = {1, 0, 1};
    // Starting from 0xFF shows that the five spare bits are cleared: 101 followed by zeros is
    // 0xA0. The literal also pins the bit order, which a round trip alone could not.
    std::uint8_t one_byte = 0xFF;
    pack_row(ones, 1, 3, plain_indices, &one_byte);
    EXPECT_EQ(one_byte, 0xA0);
}

}  // namespace
