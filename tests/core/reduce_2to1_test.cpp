// SPDX-License-Identifier: GPL-3.0-or-later
// The 2:1 engine on small pictures whose output bytes are worked out by hand
// from the plain 2 x 2 average.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "bitmap_fixture.h"
#include "engine_run.h"

using namespace glomph;

namespace {

using fixture::Bytes;
using fixture::one_to;

TEST(Sizes2to1, FromWidthAndHeight) {
    struct Case {
        std::int32_t width, height;
        EngineSizes expected;
    } const cases[] = {
        {800, 600, {800, 800, 400, 400, 600, 300}},
        {641, 481, {641, 644, 320, 320, 480, 240}},
        {3, 4, {3, 4, 1, 4, 4, 2}},
        {1, 2, {1, 4, 0, 0, 2, 1}},
        {6, 1, {6, 8, 3, 4, 0, 0}},
        {0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        fixture::expect_sizes(engine_sizes(Engine::two_to_one, c.width, c.height), c.expected);
    }
}

// Block 0 holds reds 255, 255, 255, 254: (1019 >> 2) = 254, not 255; greens
// 0+1+2+3 = 6 >> 2 = 1; blues 100+101+102+104 = 407 >> 2 = 101. Block 1, in
// columns 2 and 3, holds reds 1, 2, 3, 5: 11 >> 2 = 2.
TEST(Reduce2to1, AverageOfFourDropsTheRemainder) {
    fixture::Picture picture = fixture::filled_picture(4, 2);
    picture.colours[1] = {255, 0, 100};
    picture.colours[2] = {255, 1, 101};
    picture.colours[3] = {255, 2, 102};
    picture.colours[4] = {254, 3, 104};
    picture.colours[5] = {1, 0, 0};
    picture.colours[6] = {2, 0, 0};
    picture.colours[7] = {3, 0, 0};
    picture.colours[8] = {5, 0, 0};
    const std::uint8_t rows[2][4] = {{1, 2, 5, 6}, {3, 4, 7, 8}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) picture.at(c, r) = rows[r][c];
    }
    const fixture::EngineRun run = fixture::run_engine(Engine::two_to_one, picture, 0);
    EXPECT_EQ(run.output, (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(run.state->output_palette.colours[0], (RgbTriple{254, 1, 101}));
    EXPECT_EQ(run.state->output_palette.colours[1], (RgbTriple{2, 0, 0}));
    EXPECT_EQ(count_output_colours(*run.state), 2u);
    EXPECT_EQ(count_input_colours(*run.state), 8u);
}

// 641 x 481: column 640 is counted but never reduced, stored row 480 is
// neither fetched nor counted, and the hook sees rows 1 to 480.
TEST(Reduce2to1, OddWidthAndHeight) {
    fixture::Picture picture = fixture::filled_picture(641, 481, 0);
    picture.colours[0] = {12, 34, 56};
    picture.colours[200] = {255, 255, 255};
    picture.colours[201] = {255, 0, 0};
    picture.colours[0xAB] = {1, 1, 1};  // the fill bytes' index
    for (int r = 0; r < 480; ++r) picture.at(640, r) = 200;
    for (int c = 0; c < 641; ++c) picture.at(c, 480) = 201;
    const fixture::EngineRun run = fixture::run_engine(Engine::two_to_one, picture, 0);
    EXPECT_EQ(run.output, Bytes(240 * 320, 0));
    EXPECT_EQ(run.hook_rows, one_to(480));
    EXPECT_EQ(run.state->InputHistogram[200], 480u);
    EXPECT_EQ(run.state->InputHistogram[201], 0u);
    EXPECT_EQ(run.state->InputHistogram[0xAB], 0u);
    EXPECT_EQ(run.state->InputHistogram[0], 480u * 640);
    EXPECT_EQ(count_input_colours(*run.state), 2u);
    EXPECT_EQ(count_output_colours(*run.state), 1u);
    EXPECT_EQ(run.state->output_palette.colours[0], (RgbTriple{12, 34, 56}));
    EXPECT_EQ(run.input_position, 1078 + 479 * 644 + 641);  // just after stored row 479
}

// Width 3: each row written is the one pixel's index and three zero bytes.
TEST(Reduce2to1, WidthThreeGivesOneIndexAndThreeFillBytes) {
    fixture::Picture picture = fixture::filled_picture(3, 4, 1);
    for (int r = 2; r < 4; ++r) picture.at(0, r) = picture.at(1, r) = 2;
    for (int r = 0; r < 4; ++r) picture.at(2, r) = 3;  // ignored column
    picture.colours[1] = {10, 10, 10};
    picture.colours[2] = {20, 20, 20};
    picture.colours[3] = {30, 30, 30};
    const fixture::EngineRun run = fixture::run_engine(Engine::two_to_one, picture, 0);
    EXPECT_EQ(run.output, (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(run.state->InputHistogram[3], 4u);
    EXPECT_EQ(count_output_colours(*run.state), 2u);
}

TEST(Reduce2to1, NarrowAndFlatPictures) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::size_t output_bytes;
        std::uint32_t rows_fetched;
    } const cases[] = {
        {"width 1: rows fetched and counted, 0 bytes written", 1, 2, 0, 2},
        {"height 0", 6, 0, 0, 0},
        {"height 1", 6, 1, 0, 0},
        {"height 3", 2, 3, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixture::EngineRun run =
            fixture::run_engine(Engine::two_to_one, fixture::filled_picture(c.width, c.height, 9), 0);
        EXPECT_EQ(run.output.size(), c.output_bytes);
        EXPECT_EQ(run.hook_rows, one_to(c.rows_fetched));
        EXPECT_EQ(run.state->InputHistogram[9], c.rows_fetched * static_cast<std::uint32_t>(c.width));
    }
}

TEST(Reduce2to1, ShiftEightMakesEverythingBlack) {
    fixture::Picture picture = fixture::filled_picture(4, 4, 1);
    picture.at(3, 3) = 2;
    picture.colours[1] = {255, 255, 255};
    picture.colours[2] = {17, 99, 200};
    const fixture::EngineRun run = fixture::run_engine(Engine::two_to_one, picture, 8);
    EXPECT_EQ(run.output, Bytes(2 * 4, 0));
    EXPECT_EQ(count_output_colours(*run.state), 1u);
}

// Entries 0..254 are reds 0..254 and entry 255 is blue: the first pair's
// uniform blocks claim all 256 entries. In the second pair block 256 mixes
// entries 0 and 255, (0, 0, 510 >> 2 = 127): the 257th colour. Block 257 is
// entry 5. The third pair is never fetched.
TEST(Reduce2to1, OverflowInTheMiddleOfARow) {
    const fixture::Picture picture = fixture::overflow_picture(2);
    const fixture::EngineRun run = fixture::run_engine(Engine::two_to_one, picture, 0);
    Bytes first(260, 9);
    std::iota(first.begin(), first.begin() + 256, std::uint8_t{0});
    Bytes second = first;
    second[257] = 5;  // known colour after the overflow; 256 keeps its 9
    ASSERT_EQ(run.output.size(), 2u * 260);
    EXPECT_EQ(Bytes(run.output.begin(), run.output.begin() + 260), first);
    EXPECT_EQ(Bytes(run.output.begin() + 260, run.output.end()), second);
    EXPECT_NE(run.state->palette_overflow, 0);
    EXPECT_EQ(run.hook_rows, one_to(4));
    EXPECT_EQ(run.input_position, 1078 + 4 * 520);
    const auto& histogram = run.state->InputHistogram;
    EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0u), 4u * 520);  // rows read only
    const auto& counts = run.state->output_palette.counts;
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 2u * 260 - 1);
}

}  // namespace
