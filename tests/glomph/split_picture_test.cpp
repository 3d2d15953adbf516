// SPDX-License-Identifier: GPL-3.0-or-later
// One picture on several threads: the engine's work split into tasks and
// run on four threads gives what the same work done whole gives, and the
// threads of a run that have no file of their own help reduce the picture
// of one that has, the bytes those of one thread, for every colour step
// that splits its work (the histogram, the mapping, dithered or not, with
// transparency or without).
#include <gtest/gtest.h>

#include <memory>

#include "glomph_run.h"
#include "reduction.h"
#include "task_threads.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// Thousands of colours: flat areas with text-like edges, a smooth gradient
// (dithered by default), noise, and a band of rising transparency across
// the top; of a size that 3:2, 2:1 and 5:4 do not divide.
std::vector<ColourPixel> busy_picture(int width, int height) {
    std::vector<ColourPixel> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool text = (x / 3 + y / 5) % 7 == 0;
            const bool noise = x > width / 2 && y > height / 2;
            const auto level = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
            ColourPixel pixel;
            pixel.colour = text ? RgbTriple{20, 20, 40}
                                : RgbTriple{level(x * 255 / width), level(y * 255 / height),
                                            level(noise ? (x * 37 + y * 91) ^ (x * y) : 150)};
            pixel.alpha = y < height / 5 ? level(x * 255 / width) : 255;
            pixels.push_back(pixel);
        }
    }
    return pixels;
}

// A PNG's whole rows unfiltered in runs side by side, on four threads, are
// the rows libspng decodes one after another.
TEST(SplitPicture, WholeRowsUnfilteredInRunsAreLibspngsRows) {
    TempDirectory dir;
    constexpr int width = 64, height = 200;  // Pillow's filters: a mix of the five
    rgba_png(
        "mixed.png", width, height,
        [](int x, int y) {
            const auto level = [](int value) { return static_cast<std::uint32_t>(value & 0xFF); };
            return level(x * 4) << 24 | level(y + (x * y) % 7) << 16 | level(y < 100 ? 90 : x ^ y) << 8 |
                   level(y < 20 ? x * 4 : 255);
        },
        dir.path());
    const Bytes file = fixture::read_file(dir / "mixed.png");
    MemoryBytes bytes[2] = {{file.data(), file.size()}, {file.data(), file.size()}};
    std::unique_ptr<PictureSource> sources[2];
    std::string error;
    for (int i = 0; i < 2; ++i) {
        sources[i] = std::make_unique<PictureSource>();
        sources[i]->stream.reader = memory_reader(bytes[i]);
        sources[i]->stream.file_size = file.size();
        ASSERT_TRUE(open_picture(*sources[i], error)) << error;
    }
    ASSERT_TRUE(std::get<PngInput>(sources[0]->decoder).whole_rows);
    ASSERT_TRUE(ready_rows(*sources[0], TaskHook{fixture::run_on_four_threads, nullptr}, error)) << error;
    ASSERT_TRUE(rows_at_hand(*sources[0]));
    decode_png_row_by_row(std::get<PngInput>(sources[1]->decoder));
    std::vector<GunSums> at_hand(width), decoded(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        row_at(*sources[0], y, at_hand.data());
        ASSERT_TRUE(read_row(*sources[1], decoded.data(), error)) << error;
        ASSERT_EQ(at_hand, decoded) << "row " << y;
    }
    // Reduced from the rows at hand, which go once the pass is done.
    PictureWork work;
    ASSERT_TRUE(reduce_picture(*sources[0], PictureRequest{}, work, error)) << error;
    EXPECT_EQ(work.picture.indices.size(), std::size_t{43} * 133);
    EXPECT_EQ(std::get<PngInput>(sources[0]->decoder).whole.capacity(), 0u);
}

TEST(SplitPicture, TasksGiveWhatTheWholeWorkGives) {
    constexpr int width = 461, height = 347;
    const std::vector<ColourPixel> pixels = busy_picture(width, height);
    Bytes rgba;
    for (const ColourPixel& pixel : pixels)
        rgba.insert(rgba.end(), {pixel.colour.red, pixel.colour.green, pixel.colour.blue, pixel.alpha});
    const struct {
        const char* name;
        ScaleRatio scale;
        Dithering dither;
        bool keeps_alpha;
    } cases[] = {
        {"smooth", {3, 2}, Dithering::smooth, false},
        {"smooth, transparency kept", {3, 2}, Dithering::smooth, true},
        {"every", {3, 2}, Dithering::every, false},
        {"none, transparency kept", {3, 2}, Dithering::none, true},
        {"2:1", {2, 1}, Dithering::smooth, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWork results[2];
        for (int split = 0; split < 2; ++split) {
            auto source = std::make_unique<PictureSource>();
            RawInput raw;
            raw.pixels = rgba.data();
            raw.width = width;
            raw.height = height;
            raw.stride = std::size_t{width} * 4;
            raw.layout = PixelLayout::rgba;
            std::string error;
            ASSERT_TRUE(open_raw_picture(*source, raw, error)) << error;
            source->keeps_alpha = c.keeps_alpha;
            PictureRequest request;
            request.scale = c.scale;
            request.dither = c.dither;
            request.tasks = split == 1 ? TaskHook{fixture::run_on_four_threads, nullptr}
                                       : TaskHook{nullptr, nullptr, 1};
            ASSERT_TRUE(reduce_picture(*source, request, results[split], error)) << error;
        }
        const ReducedPicture& whole = results[0].picture;
        const ReducedPicture& split = results[1].picture;
        ASSERT_EQ(whole.palette, PaletteOrigin::kept_and_quantised);
        ASSERT_EQ(whole.indices.size(), split.indices.size());
        EXPECT_TRUE(std::equal(whole.indices.data(), whole.indices.data() + whole.indices.size(),
                               split.indices.data()));
        EXPECT_EQ(whole.colours, split.colours);
        for (std::uint32_t i = 0; i < whole.colours; ++i) {
            EXPECT_EQ(whole.output_palette.colours[i], split.output_palette.colours[i]) << i;
            EXPECT_EQ(whole.output_palette.counts[i], split.output_palette.counts[i]) << i;
        }
        EXPECT_EQ(whole.transparency, split.transparency);
        EXPECT_EQ(whole.psnr, split.psnr);
    }
}

TEST(SplitPicture, HelpersGiveTheBytesOfOneThread) {
    TempDirectory dir;
    constexpr int width = 461, height = 347;
    const std::vector<ColourPixel> pixels = busy_picture(width, height);
    ASSERT_TRUE(fixture::write_file(dir / "clear.bmp", true_colour_bmp(width, height, pixels, 32)));
    std::vector<ColourPixel> opaque = pixels;
    for (ColourPixel& pixel : opaque) pixel.alpha = 255;
    ASSERT_TRUE(fixture::write_file(dir / "opaque.bmp", true_colour_bmp(width, height, opaque)));
    // A PNG of the picture's size (glomph's own, 256 colours with tRNS),
    // whose whole rows are unfiltered and passed in bands.
    ASSERT_EQ(run_glomph({"-j", "1", "--scale", "1", "-o", "clear.png", "clear.bmp"}, dir.path()).status, 0);
    const struct {
        const char* input;
        std::vector<std::string> words;
    } cases[] = {
        {"clear.png", {}},
        {"clear.bmp", {}},  // transparency kept: the histogram's sorted colours
        {"opaque.bmp", {"--dither"}},
        {"clear.bmp", {"--scale", "5:4", "--colours", "40", "--no-dither"}},
    };
    for (const auto& c : cases) {
        std::string name = c.input;
        for (const std::string& word : c.words) name += " " + word;
        SCOPED_TRACE(name);
        Bytes outputs[2];
        const char* threads[2] = {"1", "6"};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> words{"-j", threads[i], "--png", "--force", "-o", "out.png"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            words.emplace_back(c.input);
            const ProgramRun run = run_glomph(words, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            outputs[i] = fixture::read_file(dir / "out.png");
        }
        ASSERT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
    // Two files on six threads: each worker lent the four that have none,
    // and the one that is done first.
    const ProgramRun run =
        run_glomph({"-j", "6", "--png", "--force", "-d", "both", "clear.bmp", "opaque.bmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* input : {"clear.bmp", "opaque.bmp"}) {
        ASSERT_EQ(run_glomph({"-j", "1", "--png", "--force", "-o", "alone.png", input}, dir.path()).status, 0);
        EXPECT_TRUE(fixture::read_file(dir / "alone.png") ==
                    fixture::read_file(dir / "both" / (fs::path(input).stem().string() + "-glomph.png")))
            << input;
    }
}

}  // namespace
}  // namespace glomph_test
