// SPDX-License-Identifier: GPL-3.0-or-later
// The 3:2 engine on small pictures whose output bytes are worked out by hand
// from the 4-2-2-1 kernel.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "bitmap_fixture.h"
#include "engine_run.h"

using namespace glomph;

namespace {

using fixture::Bytes;
using fixture::one_to;

Bytes row_of(const Bytes& output, std::size_t stride, std::size_t r) {
    return Bytes(output.begin() + static_cast<std::ptrdiff_t>(r * stride),
                 output.begin() + static_cast<std::ptrdiff_t>((r + 1) * stride));
}

TEST(Sizes3to2, FromWidthAndHeight) {
    struct Case {
        std::int32_t width, height;
        EngineSizes expected;
    } const cases[] = {
        {800, 600, {800, 800, 532, 532, 600, 400}},
        {7, 5, {7, 8, 4, 4, 3, 2}},
        {5, 3, {5, 8, 2, 4, 3, 2}},
        {2, 2, {2, 4, 0, 0, 0, 0}},
        {1, 1, {1, 4, 0, 0, 0, 0}},
        {301, 301, {301, 304, 200, 200, 300, 200}},
        {9, 0, {9, 12, 6, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        fixture::expect_sizes(engine_sizes(Engine::three_to_two, c.width, c.height), c.expected);
    }
}

// Red 255 in the left corner of the block's first stored row only:
// 4 x 255 / 9 = 113, which shift 4 clips to 112.
TEST(Reduce3to2, CornerWeightAndClipping) {
    fixture::Picture picture = fixture::filled_picture(3, 3, 0);
    picture.colours[1] = RgbTriple{255, 0, 0};
    picture.at(0, 0) = 1;
    for (const auto& [shift, red] : {std::pair{0, 113}, std::pair{4, 112}}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        const fixture::EngineRun run =
            fixture::run_engine(Engine::three_to_two, picture, static_cast<std::int16_t>(shift));
        EXPECT_EQ(run.output, (Bytes{0, 1, 0, 0, 1, 1, 0, 0}));
        EXPECT_EQ(run.state->output_palette.colours[0],
                  (RgbTriple{static_cast<std::uint8_t>(red), 0, 0}));
        EXPECT_EQ(run.state->output_palette.colours[1], (RgbTriple{0, 0, 0}));
        EXPECT_EQ(run.state->output_palette.counts[0], 1u);
        EXPECT_EQ(run.state->output_palette.counts[1], 3u);
        EXPECT_EQ(count_output_colours(*run.state), 2u);
        EXPECT_EQ(count_input_colours(*run.state), 2u);
    }
}

// Nine different colours in one block, then a black triple. Colour k
// (1..9) is (10k, 200 - 10k, 5k); F, M and T rows hold 1 2 3 / 4 5 6 / 7 8 9.
//   first row left  = (4c1 + 2c2 + 2c4 + c5) / 9 = (210, 1590, 105) / 9 = (23, 176, 11)
//   first row right = (4c3 + 2c2 + 2c6 + c5) / 9 = (330, 1470, 165) / 9 = (36, 163, 18)
//   second row left = (4c7 + 2c8 + 2c4 + c5) / 9 = (570, 1230, 285) / 9 = (63, 136, 31)
//   second row right= (4c9 + 2c8 + 2c6 + c5) / 9 = (690, 1110, 345) / 9 = (76, 123, 38)
// Every remainder is dropped; the second triple owes nothing to the first.
TEST(Reduce3to2, KernelWeightsEachPixelAndDropsRemainders) {
    fixture::Picture picture = fixture::filled_picture(3, 6, 0);
    for (std::uint8_t k = 1; k <= 9; ++k) {
        picture.colours[k] =
            RgbTriple{static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(200 - 10 * k),
                      static_cast<std::uint8_t>(5 * k)};
        picture.at((k - 1) % 3, (k - 1) / 3) = k;
    }
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
    EXPECT_EQ(run.output, (Bytes{0, 1, 0, 0, 2, 3, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0}));
    const auto& colours = run.state->output_palette.colours;
    EXPECT_EQ(colours[0], (RgbTriple{23, 176, 11}));
    EXPECT_EQ(colours[1], (RgbTriple{36, 163, 18}));
    EXPECT_EQ(colours[2], (RgbTriple{63, 136, 31}));
    EXPECT_EQ(colours[3], (RgbTriple{76, 123, 38}));
    EXPECT_EQ(colours[4], (RgbTriple{0, 0, 0}));
    EXPECT_EQ(count_output_colours(*run.state), 5u);
    EXPECT_EQ(run.hook_rows, one_to(6));
}

TEST(Reduce3to2, OneColourEverywhereGivesIndexZero) {
    for (const int shift : {0, 3}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        fixture::Picture picture = fixture::filled_picture(9, 6, 200);
        picture.colours[200] = RgbTriple{99, 150, 201};
        const fixture::EngineRun run =
            fixture::run_engine(Engine::three_to_two, picture, static_cast<std::int16_t>(shift));
        EXPECT_EQ(run.output, Bytes(4 * 8, 0));
        const std::uint8_t clip = shift == 0 ? 0xFF : 0xF8;
        EXPECT_EQ(run.state->output_palette.colours[0],
                  (RgbTriple{static_cast<std::uint8_t>(99 & clip), static_cast<std::uint8_t>(150 & clip),
                             static_cast<std::uint8_t>(201 & clip)}));
        EXPECT_EQ(run.state->output_palette.counts[0], 24u);
        EXPECT_EQ(count_output_colours(*run.state), 1u);
    }
}

TEST(Reduce3to2, ShiftEightMakesEverythingBlack) {
    fixture::Picture picture = fixture::filled_picture(6, 3, 1);
    for (int r = 0; r < 3; ++r) picture.at(5, r) = 2;
    picture.colours[1] = RgbTriple{255, 255, 255};
    picture.colours[2] = RgbTriple{128, 200, 17};
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 8);
    EXPECT_EQ(run.output, Bytes(2 * 4, 0));
    EXPECT_EQ(count_output_colours(*run.state), 1u);
    EXPECT_EQ(run.state->output_palette.colours[0], (RgbTriple{0, 0, 0}));
}

// Widths that leave columns over: they are counted but never reduced; the
// rows written carry zero fill up to the output stride.
TEST(Reduce3to2, WidthsThatLeaveColumnsOver) {
    const RgbTriple a{10, 20, 30}, black{0, 0, 0}, b{90, 180, 9}, c{70, 80, 90};
    struct Case {
        const char* name;
        Bytes row;       // the same in all three stored rows
        Bytes expected;  // the output, both rows
        std::vector<RgbTriple> palette;
        std::array<std::uint32_t, 4> histogram;  // of indices 0..3
    } const cases[] = {
        // Columns A A A B B B C: C ignored; output A A B B.
        {"width 7", {1, 1, 1, 2, 2, 2, 3}, {0, 0, 1, 1, 0, 0, 1, 1}, {a, {40, 50, 60}}, {0, 9, 9, 3}},
        // Columns K K B | C C: right pixel (6B + 3K) / 9 = (60, 120, 6); two fill bytes.
        {"width 5", {0, 0, 2, 3, 3}, {0, 1, 0, 0, 0, 1, 0, 0}, {black, {60, 120, 6}}, {6, 0, 3, 6}},
        {"width 2", {1, 2}, {}, {}, {0, 3, 3, 0}},
        {"width 1", {3}, {}, {}, {0, 0, 0, 3}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        fixture::Picture picture = fixture::filled_picture(static_cast<std::int32_t>(t.row.size()), 3);
        picture.colours[0] = black;
        picture.colours[1] = a;
        picture.colours[2] = t.row.size() == 5 ? b : RgbTriple{40, 50, 60};
        picture.colours[3] = c;
        picture.colours[0xAB] = RgbTriple{1, 2, 3};  // the fill bytes' index: must never be read
        for (int r = 0; r < 3; ++r) {
            for (std::size_t col = 0; col < t.row.size(); ++col)
                picture.at(static_cast<int>(col), r) = t.row[col];
        }
        const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
        EXPECT_EQ(run.output, t.expected);
        EXPECT_EQ(run.hook_rows, one_to(3));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(run.state->InputHistogram[i], t.histogram[i]) << "index " << i;
        EXPECT_EQ(run.state->InputHistogram[0xAB], 0u);
        ASSERT_EQ(count_output_colours(*run.state), t.palette.size());
        for (std::size_t i = 0; i < t.palette.size(); ++i) {
            EXPECT_EQ(run.state->output_palette.colours[i], t.palette[i]) << "entry " << i;
        }
    }
}

// Height 5: stored rows 3 and 4 are never fetched and never counted.
TEST(Reduce3to2, RowsOverAreNeverFetched) {
    fixture::Picture picture = fixture::filled_picture(3, 5, 1);
    for (int r = 3; r < 5; ++r) {
        for (int col = 0; col < 3; ++col) picture.at(col, r) = 7;
    }
    picture.colours[7] = RgbTriple{255, 255, 255};
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
    EXPECT_EQ(run.output, Bytes(2 * 4, 0));
    EXPECT_EQ(run.hook_rows, one_to(3));
    EXPECT_EQ(run.state->InputHistogram[1], 9u);
    EXPECT_EQ(run.state->InputHistogram[7], 0u);
    EXPECT_EQ(count_input_colours(*run.state), 1u);
    EXPECT_EQ(run.input_position, 1078 + 2 * 4 + 3);  // just after stored row 2
}

TEST(Reduce3to2, HeightBelowThreeFetchesNothing) {
    for (const int height : {0, 1, 2}) {
        SCOPED_TRACE("height " + std::to_string(height));
        const fixture::EngineRun run =
            fixture::run_engine(Engine::three_to_two, fixture::filled_picture(6, height, 4), 0);
        EXPECT_TRUE(run.output.empty());
        EXPECT_TRUE(run.hook_rows.empty());
        EXPECT_EQ(count_input_colours(*run.state), 0u);
    }
}

// Indices are counted, not colours: two indices with the same colour count twice.
TEST(Reduce3to2, InputColoursCountIndices) {
    fixture::Picture picture = fixture::filled_picture(6, 3, 5);
    for (int r = 0; r < 3; ++r) picture.at(4, r) = 6;
    picture.colours[5] = picture.colours[6] = RgbTriple{40, 40, 40};
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
    EXPECT_EQ(count_input_colours(*run.state), 2u);
    EXPECT_EQ(count_output_colours(*run.state), 1u);
}

// Entries 0..254 are reds 0..254 and entry 255 is blue, so the uniform blocks
// of the first triple claim all 256 entries. In the second triple block 256 is
// K K B (left black, known; right (0, 0, 6 x 255 / 9 = 170), the 257th colour)
// and block 257 is entry 5. The third triple is never fetched.
TEST(Reduce3to2, OverflowInTheMiddleOfARow) {
    const fixture::Picture picture = fixture::overflow_picture(3);
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
    ASSERT_EQ(run.output.size(), 4u * 520);
    Bytes full(520, 9);
    for (int t = 0; t < 256; ++t) full[2 * t] = full[2 * t + 1] = static_cast<std::uint8_t>(t);
    Bytes overflowed = full;
    overflowed[512] = 0;  // black, already known
    overflowed[513] = 9;  // no entry: keeps the byte of the row before
    overflowed[514] = overflowed[515] = 5;
    EXPECT_EQ(row_of(run.output, 520, 0), full);
    EXPECT_EQ(row_of(run.output, 520, 1), full);
    EXPECT_EQ(row_of(run.output, 520, 2), overflowed);
    EXPECT_EQ(row_of(run.output, 520, 3), overflowed);

    EXPECT_NE(run.state->palette_overflow, 0);
    EXPECT_EQ(run.hook_rows, one_to(6));
    EXPECT_EQ(run.input_position, 1078 + 6 * 780);  // just after stored row 5
    const auto& histogram = run.state->InputHistogram;
    EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0u), 6u * 780);  // rows read only
    EXPECT_EQ(count_output_colours(*run.state), 256u);
    const auto& counts = run.state->output_palette.counts;
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u),
              4u * 520 - 2);  // the two pixels without entry
    EXPECT_EQ(run.state->output_palette.colours[255], (RgbTriple{0, 0, 255}));
}

// Widest input: 800 columns give 532 output pixels with no fill.
TEST(Reduce3to2, WidestRow) {
    fixture::Picture picture = fixture::filled_picture(800, 3, 2);
    picture.colours[2] = RgbTriple{5, 6, 7};
    picture.at(798, 0) = picture.at(799, 1) = 3;  // only in the two ignored columns
    const fixture::EngineRun run = fixture::run_engine(Engine::three_to_two, picture, 0);
    EXPECT_EQ(run.output, Bytes(2 * 532, 0));
    EXPECT_EQ(run.state->InputHistogram[3], 2u);
    EXPECT_EQ(count_input_colours(*run.state), 2u);
}

}  // namespace
