// SPDX-License-Identifier: GPL-3.0-or-later
// glomph at any scale: every output pixel is the exact area average of the
// input it covers on the top-left grid, the last column and row taking in
// what is left of the input (checked in-process against a reference
// computed here, for both row orders, rows at hand passed in bands on four
// threads, and sizes that do not divide); the
// core's 3:2 and 2:1 kernels give the sums the general kernel gives; the
// output's size is the input's over the scale, rounded; and end to end, a
// picture of few colours comes out exact at any scale, read back by Pillow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "area_reference.h"
#include "colour_pass.h"
#include "command_line.h"
#include "glomph_run.h"
#include "palette_histogram.h"
#include "task_threads.h"

using namespace glomph;

namespace glomph_test {
namespace {

// How the pass is given the rows: a bottom-up or top-down bitmap read row
// by row, or the rows at hand in memory, passed in bands on four threads.
enum class RowOrder { bottom_up, top_down, at_hand };
constexpr RowOrder row_orders[] = {RowOrder::bottom_up, RowOrder::top_down, RowOrder::at_hand};

const char* order_name(RowOrder order) {
    return order == RowOrder::bottom_up ? "" : order == RowOrder::top_down ? " top down" : " at hand";
}

// The sums of glomph's pass over the picture, top row first; with
// `general`, the 3:2 and 2:1 fast kernels off.
std::vector<GunSums> pass_sums(const Picture& picture, ScaleRatio scale, RowOrder order, bool general,
                               PassSizes& sizes) {
    static Bytes file;
    static Bytes rows;
    auto source = std::make_unique<PictureSource>();
    std::string error;
    if (order == RowOrder::at_hand) {
        rows.clear();
        for (const ColourPixel& pixel : picture.pixels)
            rows.insert(rows.end(), {pixel.colour.red, pixel.colour.green, pixel.colour.blue});
        RawInput raw;
        raw.pixels = rows.data();
        raw.width = static_cast<std::uint32_t>(picture.width);
        raw.height = static_cast<std::uint32_t>(picture.height);
        raw.stride = raw.width * std::size_t{3};
        EXPECT_TRUE(open_raw_picture(*source, raw, error)) << error;
    } else {
        file = true_colour_bmp(picture.width, picture.height, picture.pixels, 24, order == RowOrder::top_down);
        source->stream.file = fmemopen(file.data(), file.size(), "rb");
        EXPECT_TRUE(source->stream.file != nullptr && open_picture(*source, error)) << error;
    }
    sizes = pass_sizes(scale, false, source->width, source->height);
    if (general) sizes.engine.reset();
    PassWork work;
    EXPECT_TRUE(allocate_pass_work(work, sizes));
    const TaskHook four_threads{fixture::run_on_four_threads, nullptr};
    EXPECT_TRUE(run_colour_pass(*source, sizes, work, four_threads, error)) << error;
    std::vector<GunSums> top_first;
    for (std::uint32_t y = 0; y < sizes.blocks.output_height; ++y) {
        const GunSums* row = work.sums.data() +
                             std::size_t{sizes.blocks.output_height - 1 - y} * sizes.blocks.output_width;
        top_first.insert(top_first.end(), row, row + sizes.blocks.output_width);
    }
    return top_first;
}

const struct {
    int width, height;
} sizes_table[] = {{23, 17}, {48, 36}, {17, 33}, {40, 1}, {40, 2}, {1, 30}, {2, 2}, {1, 1}, {7, 5},
                   {19, 101}};  // the last in several bands when at hand

// Checks the pass's sums against the reference, in both row orders: every
// pixel rounds to the level of its exact average, and its sum at the
// block's scale is within one of sum x P x P / area.
void expect_area_averages(const Picture& picture, ScaleRatio scale) {
    const Expected expected = expected_averages(picture, scale);
    const std::uint32_t full = scale.input * scale.input;
    for (const RowOrder order : row_orders) {
        SCOPED_TRACE(testing::Message() << scale.input << ":" << scale.output << " " << picture.width
                                        << " x " << picture.height << order_name(order));
        PassSizes sizes;
        const std::vector<GunSums> sums = pass_sums(picture, scale, order, false, sizes);
        ASSERT_EQ(sizes.blocks.output_width, expected.width);
        ASSERT_EQ(sizes.blocks.output_height, expected.height);
        int wrong = 0;
        for (std::size_t i = 0; i < sums.size() && wrong < 5; ++i) {
            const std::uint32_t level = rounded_colour(sums[i], std::uint16_t(full));
            const RgbTriple want = expected.levels[i];
            const bool same = level == pack_averaged(want);
            bool near = true;
            for (unsigned g = 0; g < 3; ++g) {
                const auto lane = std::int64_t((sums[i] >> (16 * g)) & 0xFFFF);
                const std::int64_t off = lane * expected.areas[i] - expected.sums[i][g] * full;
                near = near && off <= expected.areas[i] && -off <= expected.areas[i];
            }
            EXPECT_TRUE(same && near)
                << "pixel " << i << ": level " << std::hex << level << ", want " << pack_averaged(want);
            wrong += !(same && near);
        }
    }
}

TEST(Scale, EveryPixelIsTheExactAreaAverageOfWhatItCovers) {
    const ScaleRatio scales[] = {{5, 4},  {7, 4},  {3, 2},   {2, 1}, {3, 1}, {4, 3},
                                 {16, 1}, {16, 9}, {16, 15}, {1, 1}, {11, 3}};
    std::uint32_t seed = 1;
    for (const ScaleRatio scale : scales) {
        for (const auto& size : sizes_table)
            expect_area_averages(random_picture(size.width, size.height, ++seed), scale);
    }
}

// A corner of 5 x 5 units at 4:3 (block 16) whose exact average is 0.48:
// brought to the block's scale as 7.68, the nearest whole sum (8) would
// round up to 1; it must round as its average does, to 0.
TEST(Scale, ALastPixelRoundsAsItsExactAverageDoes) {
    Picture picture = random_picture(7, 7, 1, {RgbTriple{0, 0, 0}});
    picture.pixels[5 * 7 + 5].colour = RgbTriple{3, 3, 3};
    expect_area_averages(picture, {4, 3});
}

TEST(Scale, TheCoreKernelsGiveTheGeneralKernelsSums) {
    std::uint32_t seed = 99;
    for (const ScaleRatio scale : {ScaleRatio{3, 2}, ScaleRatio{2, 1}}) {
        for (const auto& size : sizes_table) {
            const Picture picture = random_picture(size.width, size.height, ++seed);
            for (const RowOrder order : row_orders) {
                SCOPED_TRACE(testing::Message() << scale.input << ":" << scale.output << " " << size.width
                                                << " x " << size.height << order_name(order));
                PassSizes fast, general;
                const std::vector<GunSums> by_kernels = pass_sums(picture, scale, order, false, fast);
                EXPECT_TRUE(fast.engine.has_value());
                EXPECT_EQ(by_kernels, pass_sums(picture, scale, order, true, general));
            }
        }
    }
}

TEST(Scale, TheOutputIsTheInputOverTheScaleRounded) {
    const struct {
        std::uint32_t side;
        ScaleRatio scale;
        std::uint32_t out;
    } cases[] = {
        {1280, {3, 2}, 853}, {800, {3, 2}, 533}, {1920, {5, 4}, 1536}, {1080, {7, 4}, 617},
        {3, {2, 1}, 2},      {5, {2, 1}, 3},     {7, {3, 2}, 5},       {8, {16, 1}, 1},
        {24, {16, 1}, 2},    {7, {16, 1}, 1},    {1, {16, 1}, 1},      {1, {1, 1}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaled_side(c.side, c.scale), c.out)
            << c.side << " at " << c.scale.input << ":" << c.scale.output;
    const PassSizes sizes = pass_sizes({3, 2}, false, 1280, 800);
    EXPECT_EQ(sizes.blocks.output_width, 853u);
    EXPECT_EQ(sizes.blocks.output_height, 533u);
    // The console reducers' crop, for --shift.
    const PassSizes cropped = pass_sizes({3, 2}, true, 1280, 800);
    EXPECT_EQ(cropped.blocks.output_width, 852u);
    EXPECT_EQ(cropped.blocks.output_height, 532u);
}

TEST(Scale, ScaleValues) {
    const struct {
        const char* text;
        std::uint32_t p, q;  // 0: refused
        const char* why;
    } cases[] = {
        {"1.5", 3, 2, ""},
        {"2", 2, 1, ""},
        {"1.25", 5, 4, ""},
        {"1.75", 7, 4, ""},
        {"4:3", 4, 3, ""},
        {"8:6", 4, 3, ""},
        {"16", 16, 1, ""},
        {"1", 1, 1, ""},
        {"1.0", 1, 1, ""},
        {"16:9", 16, 9, ""},
        {"1.33", 0, 0, "133:100"},
        {"17:16", 0, 0, "17:16"},
        {"0.5", 0, 0, "outside"},
        {"16.5", 0, 0, "outside"},
        {"1:0", 0, 0, "not a scale"},
        {"", 0, 0, "not a scale"},
        {"1.2.3", 0, 0, "not a scale"},
        {"-2", 0, 0, "not a scale"},
        {"3:", 0, 0, "not a scale"},
        {"x", 0, 0, "not a scale"},
        {"99999999999999999999", 0, 0, "not a scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const std::optional<ScaleTerms> ratio = scale_ratio(c.text, why);
        if (c.p == 0) {
            EXPECT_FALSE(ratio);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            ASSERT_TRUE(ratio) << why;
            EXPECT_EQ(ratio->input, c.p);
            EXPECT_EQ(ratio->output, c.q);
        }
    }
}

TEST(Scale, APictureOfFewColoursComesOutExactAtAnyScale) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const std::vector<RgbTriple> few{{255, 255, 255}, {30, 30, 30}, {200, 40, 90}};
    const struct {
        const char* scale;
        ScaleRatio ratio;
        int width, height;
    } cases[] = {
        {"1.25", {5, 4}, 23, 17}, {"1.75", {7, 4}, 23, 17}, {"3", {3, 1}, 31, 20},
        {"4:3", {4, 3}, 19, 13},  {"1.5", {3, 2}, 256, 1},  {"1.5", {3, 2}, 2, 2},
        {"2", {2, 1}, 1, 1},      {"16", {16, 1}, 23, 40},
    };
    std::uint32_t seed = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.width << " x " << c.height);
        const Picture picture = random_picture(c.width, c.height, ++seed, few);
        const Expected expected = expected_averages(picture, c.ratio);
        TempDirectory dir;
        ASSERT_TRUE(
            fixture::write_file(dir / "in.bmp", true_colour_bmp(c.width, c.height, picture.pixels)));
        const ProgramRun run = run_glomph({"--scale", c.scale, "--png", "--json", "in.bmp"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"palette\": \"exact\""), std::string::npos) << run.out;
        const ReadBack out = read_back(dir / "in-glomph.png", dir.path());
        EXPECT_EQ(out.width, expected.width);
        EXPECT_EQ(out.height, expected.height);
        EXPECT_EQ(out.pixels, expected.levels);
    }
}

// The console reducers' crop leaves no pixel of a picture smaller than a
// block: at --shift such a picture is refused as before, without it reduced.
TEST(Scale, APictureSmallerThanABlockIsRefusedOnlyAtShift) {
    TempDirectory dir;
    ASSERT_TRUE(
        fixture::write_file(dir / "in.bmp", true_colour_bmp(2, 2, random_picture(2, 2, 4).pixels)));
    const ProgramRun cropped = run_glomph({"--png", "--shift", "0", "in.bmp"}, dir.path());
    EXPECT_EQ(cropped.status, 1);
    EXPECT_NE(cropped.err.find("too small for a PNG output at --shift: 3:2 needs at least 3 x 3 pixels"),
              std::string::npos)
        << cropped.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "in-glomph.png"));
    const ProgramRun reduced = run_glomph({"--png", "in.bmp"}, dir.path());
    EXPECT_EQ(reduced.status, 0) << reduced.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "in-glomph.png"));
}

}  // namespace
}  // namespace glomph_test
