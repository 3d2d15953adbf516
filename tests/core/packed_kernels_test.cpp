// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels on rows of packed colours, called directly as a caller with
// rows of its own does: the sums of each block, lanes that never carry into
// one another at the largest sums, rows wider than the engines' work areas,
// and nothing written past the sums asked for.
#include <gtest/gtest.h>

#include <vector>

#include "engines.h"

using namespace glomph;

namespace {

constexpr GunSums sentinel = 0xDEADBEEFDEADBEEFull;

GunSums lanes(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return GunSums{red} | (GunSums{green} << 16) | (GunSums{blue} << 32);
}

// Index 0 is white, index 1..9 colour k = (k, 10k, 20k); all else black.
PackedColourTable test_table() {
    ReductionState state{};
    state.InputColourTable[0] = RgbTriple{255, 255, 255};
    for (std::uint8_t k = 1; k <= 9; ++k) {
        state.InputColourTable[k] =
            RgbTriple{k, static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(20 * k)};
    }
    PackedColourTable packed{};
    pack_colour_table(state, packed);
    return packed;
}

std::vector<GunSums> packed_row(const std::vector<std::uint8_t>& indices) {
    std::vector<GunSums> colours(indices.size() + 1, sentinel);
    pack_index_row(test_table(), indices.data(), static_cast<std::uint32_t>(indices.size()),
                   colours.data());
    EXPECT_EQ(colours.back(), sentinel) << "packed past the width";
    colours.pop_back();
    return colours;
}

// 301 groups (903 columns, wider than any work area): white everywhere but
// the last group, which holds colours 1..9 as F 1 2 3 / M 4 5 6 / T 7 8 9.
TEST(PackedKernels, RowTripleSumsWeightEachBlockAndKeepLanesApart) {
    constexpr std::uint32_t groups = 301, width = 3 * groups;
    std::vector<std::uint8_t> first(width, 0), middle(width, 0), third(width, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        first[width - 3 + i] = static_cast<std::uint8_t>(1 + i);
        middle[width - 3 + i] = static_cast<std::uint8_t>(4 + i);
        third[width - 3 + i] = static_cast<std::uint8_t>(7 + i);
    }
    const auto f = packed_row(first), m = packed_row(middle), t = packed_row(third);
    EXPECT_EQ(f[width - 1], lanes(3, 30, 60));

    std::vector<GunSums> first_sums(2 * groups + 1, sentinel), third_sums(2 * groups + 1, sentinel);
    sum_row_triple(f.data(), m.data(), t.data(), groups, first_sums.data(), third_sums.data());

    const GunSums white = lanes(9 * 255, 9 * 255, 9 * 255);  // the largest sum in every lane
    for (std::uint32_t d = 0; d < 2 * groups - 2; ++d) {
        ASSERT_EQ(first_sums[d], white) << "first row, column " << d;
        ASSERT_EQ(third_sums[d], white) << "third row, column " << d;
    }
    // 4F(l)+2F(c)+2M(l)+M(c) = 4+4+8+5 = 21; right: 12+4+12+5 = 33;
    // third row: 28+16+8+5 = 57 and 36+16+12+5 = 69; green x10, blue x20.
    const std::uint32_t expected[4] = {21, 33, 57, 69};
    const GunSums got[4] = {first_sums[2 * groups - 2], first_sums[2 * groups - 1],
                            third_sums[2 * groups - 2], third_sums[2 * groups - 1]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], lanes(expected[i], 10 * expected[i], 20 * expected[i])) << "pixel " << i;
    }
    EXPECT_EQ(first_sums[2 * groups], sentinel);
    EXPECT_EQ(third_sums[2 * groups], sentinel);
}

// 401 groups (802 columns): white blocks sum to 4 x 255 per lane; the last
// block holds colours 1, 2 / 3, 9: 15, 150, 300.
TEST(PackedKernels, RowPairSumsAddEachBlock) {
    constexpr std::uint32_t groups = 401, width = 2 * groups;
    std::vector<std::uint8_t> first(width, 0), second(width, 0);
    first[width - 2] = 1;
    first[width - 1] = 2;
    second[width - 2] = 3;
    second[width - 1] = 9;
    const auto a = packed_row(first), b = packed_row(second);
    std::vector<GunSums> sums(groups + 1, sentinel);
    sum_row_pair(a.data(), b.data(), groups, sums.data());
    for (std::uint32_t d = 0; d + 1 < groups; ++d)
        ASSERT_EQ(sums[d], lanes(1020, 1020, 1020)) << "column " << d;
    EXPECT_EQ(sums[groups - 1], lanes(15, 150, 300));
    EXPECT_EQ(sums[groups], sentinel);
}

}  // namespace
