// SPDX-License-Identifier: GPL-3.0-or-later
// Transparency kept in a PNG output: colours averaged premultiplied by
// their alpha, alpha averaged, written as a palette with tRNS and read back
// by Pillow; a fully transparent area stays fully transparent when the
// palette is quantised; --background and a BMP output flatten as before;
// and an opaque picture with an alpha channel gives the bytes of the same
// picture without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "area_reference.h"
#include "glomph_run.h"
#include "pixel_rows.h"

using namespace glomph;

namespace glomph_test {
namespace {

// Pillow's RGBA reading of a PNG output, top row first, and whether it has tRNS.
struct RgbaPixels {
    std::uint32_t width = 0, height = 0;
    bool trns = false;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBBAA
};

RgbaPixels read_rgba(const std::filesystem::path& png, const std::filesystem::path& dir) {
    std::istringstream dump(pillow({"rgba", png.string()}, dir));
    RgbaPixels out;
    std::string word;
    int trns = 0;
    dump >> word >> out.width >> out.height >> word >> trns;
    out.trns = trns != 0;
    for (std::string hex; dump >> hex;)
        out.pixels.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    return out;
}

// The RGBA the reference gives each output pixel: the premultiplied level
// divided by the alpha again, and a fully transparent pixel 0.
std::vector<std::uint32_t> expected_rgba(const Expected& e) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < e.levels.size(); ++i) {
        const unsigned alpha = e.alphas[i];
        const RgbTriple c = e.levels[i];
        out.push_back(std::uint32_t{divided_by_alpha(c.red, alpha)} << 24 |
                      std::uint32_t{divided_by_alpha(c.green, alpha)} << 16 |
                      std::uint32_t{divided_by_alpha(c.blue, alpha)} << 8 | alpha);
    }
    return out;
}

// Pixels of few colours, in tiles of 4 x 4 of one alpha: transparent,
// faint, half or opaque.
Picture translucent_picture(int width, int height, std::uint32_t seed) {
    Picture p = random_picture(width, height, seed, {{255, 255, 255}, {200, 40, 90}, {10, 20, 30}});
    constexpr std::uint8_t alphas[] = {0, 40, 128, 255, 255};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t tile = std::uint32_t(x / 4 * 7 + y / 4 * 3) + seed;
            p.pixels[std::size_t(y * width + x)].alpha = alphas[(tile * 2654435761u >> 13) % 5];
        }
    }
    return p;
}

TEST(Transparency, ColoursAreAveragedByTheirAlphaAndAlphaAveraged) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const struct {
        const char* scale;
        ScaleRatio ratio;
        int width, height;
    } cases[] = {{"2", {2, 1}, 12, 10}, {"1.5", {3, 2}, 13, 11}, {"1.25", {5, 4}, 14, 9}};
    std::uint32_t seed = 3;
    for (const auto& c : cases) {
        const Picture picture = translucent_picture(c.width, c.height, ++seed);
        const std::vector<std::uint32_t> expected = expected_rgba(expected_averages(picture, c.ratio));
        const auto alpha_count = [&](auto wanted) {
            return std::count_if(expected.begin(), expected.end(),
                                 [&](std::uint32_t p) { return wanted(p & 0xFF); });
        };
        ASSERT_GT(alpha_count([](unsigned a) { return a == 0; }), 0);
        ASSERT_GT(alpha_count([](unsigned a) { return a != 0 && a != 255; }), 3);
        TempDirectory dir;
        rgba_png(
            "in.png", c.width, c.height,
            [&](int x, int y) {
                const ColourPixel& p = picture.pixels[std::size_t(y) * c.width + x];
                return std::uint32_t{p.colour.red} << 24 | std::uint32_t{p.colour.green} << 16 |
                       std::uint32_t{p.colour.blue} << 8 | p.alpha;
            },
            dir.path());
        ASSERT_TRUE(
            fixture::write_file(dir / "in.bmp", true_colour_bmp(c.width, c.height, picture.pixels, 32)));
        for (const char* input : {"in.png", "in.bmp"}) {
            SCOPED_TRACE(testing::Message() << c.scale << " " << input);
            const ProgramRun run = run_glomph(
                {"--scale", c.scale, "--png", "--json", "-f", "-o", "out.png", input}, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("\"palette\": \"exact\""), std::string::npos) << run.out;
            const RgbaPixels out = read_rgba(dir / "out.png", dir.path());
            EXPECT_TRUE(out.trns);
            EXPECT_EQ(out.pixels, expected);
        }
    }
}

// The other inputs with transparency, as Pillow reads them: a palette with
// tRNS (interlaced, so held packed, and not), a grey level made
// transparent by tRNS. At 32 x 32 that level appears in two pixels, and the
// 16 x 16 output has no more colours than a palette holds, so it is exact.
TEST(Transparency, PaletteAndGreyPicturesWithTrnsKeepIt) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const struct {
        const char* name;
        std::vector<std::string> made;  // packed-png's DEPTH TYPE INTERLACE TRNS
    } cases[] = {
        {"palette, 4 bits, interlaced", {"4", "3", "1", "1"}},
        {"palette, 8 bits", {"8", "3", "0", "1"}},
        {"grey, 8 bits", {"8", "0", "0", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        std::vector<std::string> words{"packed-png", "in.png", "32", "32"};
        words.insert(words.end(), c.made.begin(), c.made.end());
        pillow(words, dir.path());
        const RgbaPixels in = read_rgba(dir / "in.png", dir.path());
        Picture picture{32, 32, {}};
        for (const std::uint32_t p : in.pixels) {
            picture.pixels.push_back(ColourPixel{
                RgbTriple{static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                          static_cast<std::uint8_t>(p >> 8)},
                static_cast<std::uint8_t>(p)});
        }
        const std::vector<std::uint32_t> expected = expected_rgba(expected_averages(picture, {2, 1}));
        ASSERT_NE(std::count_if(expected.begin(), expected.end(),
                                [](std::uint32_t p) { return (p & 0xFF) != 255; }),
                  0);
        const ProgramRun run = run_glomph({"--half", "--json", "in.png"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"palette\": \"exact\""), std::string::npos) << run.out;
        EXPECT_EQ(read_rgba(dir / "in-glomph.png", dir.path()).pixels, expected);
    }
}

// A page half fully transparent, half a photograph whose alpha falls
// across it: more colours than the palette holds, so quantised; the
// transparent half stays fully transparent and the alpha stays close.
TEST(Transparency, AQuantisedPaletteKeepsTransparentAreas) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    Picture picture = random_picture(90, 60, 11);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[std::size_t(y * picture.width + x)].alpha =
                x < 45 ? 0 : static_cast<std::uint8_t>(255 - (x - 45) * 4);
    const std::vector<std::uint32_t> expected = expected_rgba(expected_averages(picture, {3, 2}));
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", true_colour_bmp(90, 60, picture.pixels, 32)));
    const ProgramRun run = run_glomph({"--png", "--json", "in.bmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"palette\": \"kept "), std::string::npos) << run.out;
    const RgbaPixels out = read_rgba(dir / "in-glomph.png", dir.path());
    ASSERT_EQ(out.pixels.size(), expected.size());
    long alpha_error = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int want = int(expected[i] & 0xFF), got = int(out.pixels[i] & 0xFF);
        if (want == 0) {
            EXPECT_EQ(out.pixels[i], 0u) << "pixel " << i;
        }
        alpha_error += std::abs(want - got);
    }
    EXPECT_LT(alpha_error, long(expected.size()) * 3) << "mean alpha error of 3 levels or more";
}

// The picture put on `background` first, as an opaque bitmap.
Bytes flattened_bmp(const Picture& picture, RgbTriple background) {
    std::vector<ColourPixel> flat;
    for (const ColourPixel& p : picture.pixels) {
        flat.push_back(ColourPixel{RgbTriple{over_background(p.colour.red, p.alpha, background.red),
                                             over_background(p.colour.green, p.alpha, background.green),
                                             over_background(p.colour.blue, p.alpha, background.blue)}});
    }
    return true_colour_bmp(picture.width, picture.height, flat);
}

// --background flattens a PNG output; a BMP output is flattened on white
// unless --background names another colour; an opaque picture with an
// alpha channel gives the bytes of the same picture without one.
TEST(Transparency, FlattenedOutputsAndOpaquePicturesAreAsBefore) {
    const Picture translucent = translucent_picture(40, 30, 8);
    Picture opaque = random_picture(60, 45, 9);  // many colours: the quantiser's path too
    const struct {
        const char* name;
        const Picture& picture;
        std::vector<std::string> options;
        RgbTriple background;  // of the flattened twin; the opaque picture is its own
    } cases[] = {
        {"PNG on black", translucent, {"--png", "--background", "black"}, {0, 0, 0}},
        {"BMP on white", translucent, {"--bmp"}, {255, 255, 255}},
        {"BMP on grey", translucent, {"--bmp", "--background", "#808080"}, {128, 128, 128}},
        {"opaque PNG", opaque, {"--png"}, {0, 0, 0}},
        {"opaque PNG, 2:1", opaque, {"--png", "--half"}, {0, 0, 0}},
        {"opaque BMP", opaque, {"--bmp"}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(
            dir / "alpha.bmp",
            true_colour_bmp(c.picture.width, c.picture.height, c.picture.pixels, 32)));
        ASSERT_TRUE(fixture::write_file(dir / "flat.bmp", flattened_bmp(c.picture, c.background)));
        for (const char* input : {"alpha.bmp", "flat.bmp"}) {
            std::vector<std::string> words = c.options;
            words.push_back(input);
            const ProgramRun run = run_glomph(words, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const bool png = c.options.front() == "--png";
        const std::string ext = png ? ".png" : ".bmp";
        const Bytes with_alpha = fixture::read_file(dir / ("alpha-glomph" + ext));
        ASSERT_FALSE(with_alpha.empty());
        EXPECT_EQ(with_alpha, fixture::read_file(dir / ("flat-glomph" + ext)));
        if (png) {
            const std::string bytes(with_alpha.begin(), with_alpha.end());
            EXPECT_EQ(bytes.find("tRNS"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace glomph_test
