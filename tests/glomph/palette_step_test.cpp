// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's default colour step, end to end and read back by Pillow: a
// picture of at most the palette's size in averaged colours comes out
// exact; in a picture of thousands of colours the frequent ones stay exact
// and every other pixel lands on an entry nearest its unrounded average
// (found here by trying every entry) unless it is dithered: by default the
// pixels where the picture is smooth, with --dither every one not exact;
// --colours keeps those rules; the JSON report names the palette it
// chose; the bytes do not depend on the order the C library's sort leaves
// ties in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "glomph_run.h"

using namespace glomph;

namespace glomph_test {
namespace {

struct Picture {
    int width;
    int height;
    std::vector<ColourPixel> pixels;  // top row first
};

// An output pixel's average at the kernel's scale: its weighted sum, and
// the divisor (9 for 3:2, 4 for 2:1).
struct Average {
    int red, green, blue;
    int divisor;
};

// The exact area averages of a picture whose width and height are
// multiples of the block, top row first. 3:2: each 3 x 3 block gives 2 x 2
// pixels, each weighing its corner 4, the two pixels beside it towards the
// middle 2 and the middle 1. 2:1: each 2 x 2 block's plain sum.
std::vector<Average> area_averages(const Picture& picture, bool half) {
    const auto at = [&](int x, int y) {
        return picture.pixels[std::size_t(y * picture.width + x)].colour;
    };
    std::vector<Average> out;
    const auto add = [](Average& a, RgbTriple c, int weight) {
        a.red += weight * c.red, a.green += weight * c.green, a.blue += weight * c.blue;
    };
    if (half) {
        for (int y = 0; y + 1 < picture.height; y += 2) {
            for (int x = 0; x + 1 < picture.width; x += 2) {
                Average a{0, 0, 0, 4};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) add(a, at(x + dx, y + dy), 1);
                out.push_back(a);
            }
        }
        return out;
    }
    for (int y = 0; y + 2 < picture.height; y += 3) {
        for (int row = 0; row < 2; ++row) {
            const int corner_y = y + 2 * row;
            for (int x = 0; x + 2 < picture.width; x += 3) {
                for (int column = 0; column < 2; ++column) {
                    const int corner_x = x + 2 * column;
                    Average a{0, 0, 0, 9};
                    add(a, at(corner_x, corner_y), 4);
                    add(a, at(x + 1, corner_y), 2);
                    add(a, at(corner_x, y + 1), 2);
                    add(a, at(x + 1, y + 1), 1);
                    out.push_back(a);
                }
            }
        }
    }
    return out;
}

RgbTriple rounded(const Average& a) {
    const auto level = [&](int sum) {
        return static_cast<std::uint8_t>((sum + a.divisor / 2) / a.divisor);
    };
    return RgbTriple{level(a.red), level(a.green), level(a.blue)};
}

long squared_distance(const Average& a, RgbTriple c) {
    const long r = a.red - c.red * a.divisor, g = a.green - c.green * a.divisor,
               b = a.blue - c.blue * a.divisor;
    return r * r + g * g + b * b;
}

struct Reduced {
    ReadBack png;
    std::string report;  // the --json line
};

Reduced reduce(const Picture& picture, const std::vector<std::string>& options) {
    TempDirectory dir;
    EXPECT_TRUE(fixture::write_file(dir / "in.bmp",
                                    true_colour_bmp(picture.width, picture.height, picture.pixels)));
    std::vector<std::string> words{"--json", "--png", "in.bmp"};
    words.insert(words.begin(), options.begin(), options.end());
    const ProgramRun run = run_glomph(words, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return Reduced{read_back(dir / "in-glomph.png", dir.path()), run.out};
}

constexpr RgbTriple white{255, 255, 255};
constexpr RgbTriple dark{30, 30, 30};
constexpr RgbTriple light_grey{239, 239, 239};

// A page of a few colours: a dark title bar, white with dark strokes one
// pixel wide (so that blocks average to blends of the two), a light grey
// panel and a few coloured marks.
Picture page(int width, int height) {
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            RgbTriple c = white;
            if (x >= width / 2) c = light_grey;
            if ((x * 7 + y * 3) % 11 == 0) c = dark;
            if (x % 17 == 5 && y % 5 == 1) c = RgbTriple{200, 40, static_cast<std::uint8_t>(x)};
            if (y < 6) c = dark;
            p.pixels.push_back(ColourPixel{c});
        }
    }
    return p;
}

// The page with a photograph-like patch of thousands of colours on its right.
Picture page_with_photo(int width, int height) {
    Picture p = page(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = width * 5 / 8; x < width; ++x) {
            p.pixels[std::size_t(y * width + x)].colour =
                RgbTriple{static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(y * 7 - x * 2),
                          static_cast<std::uint8_t>((x * x + y * 3) % 256)};
        }
    }
    return p;
}

std::size_t distinct(const std::vector<RgbTriple>& colours) {
    std::vector<std::uint32_t> keys;
    for (RgbTriple c : colours) keys.push_back(std::uint32_t(c.red) << 16 | c.green << 8 | c.blue);
    std::sort(keys.begin(), keys.end());
    return std::size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// The distance from the average to the nearest entry, trying every one.
long nearest_distance(const Average& a, const std::vector<RgbTriple>& palette) {
    long best = squared_distance(a, palette.at(0));
    for (RgbTriple entry : palette) best = std::min(best, squared_distance(a, entry));
    return best;
}

bool in_palette(const ReadBack& png, RgbTriple c) {
    return std::find(png.palette.begin(), png.palette.end(), c) != png.palette.end();
}

// Every pixel whose rounded average is an entry is that entry; with
// `nearest`, every other pixel is on an entry no farther from its
// unrounded average than any other. The number of pixels not exact.
std::size_t check_mapping(const std::vector<Average>& averages, const ReadBack& png, bool nearest) {
    EXPECT_EQ(png.pixels.size(), averages.size());
    std::size_t not_exact = 0;
    for (std::size_t i = 0; i < std::min(averages.size(), png.pixels.size()); ++i) {
        const RgbTriple own = rounded(averages[i]);
        if (in_palette(png, own)) {
            EXPECT_EQ(png.pixels[i], own) << "exact pixel " << i << " changed";
            continue;
        }
        ++not_exact;
        if (!nearest) continue;
        EXPECT_EQ(squared_distance(averages[i], png.pixels[i]),
                  nearest_distance(averages[i], png.palette))
            << "pixel " << i << " not on a nearest entry";
    }
    return not_exact;
}

TEST(PaletteStep, APictureOfFewAveragedColoursComesOutExact) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "2:1" : "3:2");
        const Picture picture = page(48, 36);
        const std::vector<Average> averages = area_averages(picture, half);
        std::vector<RgbTriple> expected;
        for (const Average& a : averages) expected.push_back(rounded(a));
        ASSERT_LE(distinct(expected), 256u);
        ASSERT_GT(distinct(expected), 8u);  // blends of strokes, not only the drawn colours
        const Reduced out =
            reduce(picture, half ? std::vector<std::string>{"--half"} : std::vector<std::string>{});
        EXPECT_EQ(out.png.pixels, expected);
        EXPECT_EQ(out.png.palette.size(), distinct(expected));
        // White stays 255 and the dark grey its own level: nothing is clipped.
        EXPECT_TRUE(in_palette(out.png, white));
        EXPECT_TRUE(in_palette(out.png, dark));
        EXPECT_NE(out.report.find("\"shift\": null, \"colours\": " + std::to_string(distinct(expected)) +
                                  ", \"palette\": \"exact\", \"psnr\": "),
                  std::string::npos)
            << out.report;
    }
}

// The frequent colours of the page stay exact; without dithering the
// photo's pixels go to their nearest entries.
TEST(PaletteStep, FrequentColoursStayExactAndTheRestGoToTheirNearestEntry) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "2:1" : "3:2");
        const Picture picture = page_with_photo(144, 108);
        const std::vector<Average> averages = area_averages(picture, half);
        std::map<std::uint32_t, std::size_t> counts;
        for (const Average& a : averages) {
            const RgbTriple c = rounded(a);
            ++counts[std::uint32_t(c.red) << 16 | c.green << 8 | c.blue];
        }
        ASSERT_GT(counts.size(), 1000u);
        const Reduced out = reduce(picture, half ? std::vector<std::string>{"--half", "--no-dither"}
                                                 : std::vector<std::string>{"--no-dither"});
        EXPECT_EQ(out.png.palette.size(), 256u);
        // A colour of 1 % of the pixels is among the few most frequent.
        std::size_t frequent = 0;
        for (const auto& [key, count] : counts) {
            if (count * 100 < averages.size()) continue;
            ++frequent;
            EXPECT_TRUE(in_palette(
                out.png, RgbTriple{static_cast<std::uint8_t>(key >> 16),
                                   static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)}))
                << std::hex << key << " not kept";
        }
        EXPECT_GE(frequent, 3u);  // white, the light grey, the dark strokes at least
        EXPECT_GT(check_mapping(averages, out.png, true), 0u);
        EXPECT_NE(out.report.find("\"palette\": \"kept "), std::string::npos) << out.report;
    }
}

// Over a million colours reach the quantiser and the refinement merged by
// cells: the flat colour stays exact, every noise pixel still goes to its
// nearest entry, and the entries still cover the colour cube.
TEST(PaletteStep, AMillionColoursOfNoiseAreServed) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const int width = 1400, height = 1000, flat = 200;
    Picture picture{width, height, std::vector<ColourPixel>(std::size_t{width} * height)};
    std::mt19937 random(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t bits = random();
            picture.pixels[std::size_t(y * width + x)].colour =
                x < flat ? white
                         : RgbTriple{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                     static_cast<std::uint8_t>(bits >> 16)};
        }
    std::vector<Average> averages;
    for (const ColourPixel& p : picture.pixels)
        averages.push_back(Average{p.colour.red, p.colour.green, p.colour.blue, 1});
    std::vector<RgbTriple> colours;
    for (const Average& a : averages) colours.push_back(rounded(a));
    ASSERT_GT(distinct(colours), std::size_t{1} << 20);
    const Reduced out = reduce(picture, {"--scale", "1", "--no-dither"});
    EXPECT_EQ(out.png.palette.size(), 256u);
    EXPECT_TRUE(in_palette(out.png, white));
    check_mapping(averages, out.png, true);
    // 255 entries spread evenly over the cube leave uniform noise some 27 dB.
    const std::size_t at = out.report.find("\"psnr\": ");
    ASSERT_NE(at, std::string::npos) << out.report;
    EXPECT_GT(std::stod(out.report.substr(at + 8)), 27.0) << out.report;
}

TEST(PaletteStep, FewerColoursKeepTheSameRules) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const Picture picture = page_with_photo(144, 108);
    const Reduced out = reduce(picture, {"--colours", "16", "--no-dither"});
    EXPECT_EQ(out.png.palette.size(), 16u);
    EXPECT_EQ(out.png.depth, 4);
    EXPECT_TRUE(in_palette(out.png, white));
    EXPECT_TRUE(in_palette(out.png, light_grey));
    check_mapping(area_averages(picture, false), out.png, true);
}

// Dithering moves pixels off their nearest entries, but never an exact one.
TEST(PaletteStep, DitheringChangesNoExactPixel) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const Picture picture = page_with_photo(144, 108);
    const std::vector<Average> averages = area_averages(picture, false);
    for (const char* colours : {"256", "16"}) {
        SCOPED_TRACE(colours);
        const Reduced out = reduce(picture, {"--dither", "--colours", colours});
        check_mapping(averages, out.png, false);
        std::size_t off_nearest = 0;
        for (std::size_t i = 0; i < averages.size(); ++i) {
            off_nearest += squared_distance(averages[i], out.png.pixels[i]) >
                           nearest_distance(averages[i], out.png.palette);
        }
        EXPECT_GT(off_nearest, 0u) << "dithering changed nothing";
    }
}

// A page with a soft gradient (thousands of colours, neighbours a level or
// two apart) on its right half, crossed by dark strokes one pixel wide.
Picture page_with_gradient(int width, int height) {
    Picture p = page(width, height);
    for (int y = 6; y < height; ++y) {
        for (int x = width / 2; x < width; ++x) {
            RgbTriple c{static_cast<std::uint8_t>(40 + x), static_cast<std::uint8_t>(30 + y * 2),
                        static_cast<std::uint8_t>(200 - x / 2 - y / 3)};
            if (x % 23 == 0 || y % 29 == 0) c = dark;
            p.pixels[std::size_t(y * width + x)].colour = c;
        }
    }
    return p;
}

// By default only the smooth pixels are dithered: at 3:2 (where no average
// lies half way between two levels) every pixel that is exact, or whose
// unrounded average differs from a neighbour's by more than 32 levels of a
// gun, is as --no-dither has it, and the gradient's pixels are
// not all on their nearest entries. --dither moves some of the others too.
TEST(PaletteStep, ByDefaultOnlyTheSmoothPixelsAreDithered) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const Picture picture = page_with_gradient(180, 144);
    const std::vector<Average> averages = area_averages(picture, false);
    const int width = picture.width / 3 * 2;
    const Reduced plain = reduce(picture, {"--no-dither"});
    const Reduced smooth = reduce(picture, {});
    const Reduced every = reduce(picture, {"--dither"});
    ASSERT_NE(plain.report.find("\"palette\": \"kept "), std::string::npos) << plain.report;
    check_mapping(averages, plain.png, true);
    const auto strong_edge = [&](std::size_t i) {
        const int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
        const auto differs = [&](int nx, int ny) {
            if (nx < 0 || ny < 0 || nx >= width || std::size_t(ny * width + nx) >= averages.size()) return false;
            const Average& a = averages[i];
            const Average& b = averages[std::size_t(ny * width + nx)];
            return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)}) >
                   32 * a.divisor;
        };
        return differs(x - 1, y) || differs(x + 1, y) || differs(x, y - 1) || differs(x, y + 1);
    };
    std::size_t kept_as_plain = 0, dithered = 0, dithered_at_edges = 0;
    for (std::size_t i = 0; i < averages.size(); ++i) {
        const bool exact = in_palette(plain.png, rounded(averages[i]));
        if (exact || strong_edge(i)) {
            EXPECT_EQ(smooth.png.pixels[i], plain.png.pixels[i]) << "pixel " << i << " dithered";
            ++kept_as_plain;
            dithered_at_edges += !exact && every.png.pixels[i] != plain.png.pixels[i];
        } else {
            dithered += smooth.png.pixels[i] != plain.png.pixels[i];
        }
    }
    EXPECT_GT(kept_as_plain, averages.size() / 4);
    EXPECT_GT(dithered, averages.size() / 20) << "the gradient was not dithered";
    EXPECT_GT(dithered_at_edges, 0u) << "--dither left the edges alone";
}

// A page of 900 blue-greys, each a patch of 16 output pixels, with a small
// icon in its margin: 40 saturated colours of 4 output pixels each. The
// quantiser weighing colours by their counts gives the greys nearly every
// entry and leaves the icon's pixels 50 levels off; by the square roots of
// the counts the icon gets entries too.
TEST(PaletteStep, ASmallColourfulIconInABigPageIsServed) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    Picture picture{360, 270, std::vector<ColourPixel>(360 * 270, ColourPixel{white})};
    const auto fill = [&](int x0, int y0, int size, RgbTriple c) {
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) picture.pixels[std::size_t(y * picture.width + x)].colour = c;
    };
    int n = 0;
    for (int y = 0; y + 6 <= picture.height; y += 6) {
        for (int x = 60; x + 6 <= picture.width; x += 6, ++n) {
            const int v = n % 900;
            fill(x, y, 6, RgbTriple{static_cast<std::uint8_t>(60 + v % 30 * 4),
                                    static_cast<std::uint8_t>(70 + v / 30 * 4),
                                    static_cast<std::uint8_t>(150 + v % 7 * 10)});
        }
    }
    constexpr RgbTriple hues[] = {{230, 20, 30}, {20, 200, 40}, {250, 200, 10}, {150, 20, 220},
                                  {10, 180, 220}, {250, 120, 0}, {240, 0, 160}, {120, 240, 0}};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const RgbTriple hue = hues[(i + j) % 8];
            const int shade = 6 + (i * 8 + j) % 5;  // tenths
            const auto level = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v * shade / 10); };
            fill(12 + 3 * j, 12 + 3 * i, 3, RgbTriple{level(hue.red), level(hue.green), level(hue.blue)});
        }
    }
    const std::vector<Average> averages = area_averages(picture, false);
    const Reduced out = reduce(picture, {"--no-dither"});
    ASSERT_NE(out.report.find("\"palette\": \"kept "), std::string::npos) << out.report;
    const int width = picture.width / 3 * 2;
    int icon_worst = 0;
    for (int y = 8; y < 24; ++y) {
        for (int x = 8; x < 24; ++x) {
            const std::size_t i = std::size_t(y * width + x);
            const RgbTriple want = rounded(averages[i]), got = out.png.pixels[i];
            icon_worst = std::max({icon_worst, std::abs(want.red - got.red), std::abs(want.green - got.green),
                                   std::abs(want.blue - got.blue)});
        }
    }
    EXPECT_LE(icon_worst, 36) << "the icon got too few entries";
}

// A picture in 2 x 2 blocks of 300 colours, each block once: every colour
// has the same count, so the quantiser's sorts meet ties everywhere.
Picture equal_counts() {
    constexpr int side = 18;
    Picture p{2 * side, 2 * side, std::vector<ColourPixel>(std::size_t(4 * side * side))};
    for (int i = 0; i < side * side; ++i) {
        const int n = i < 300 ? i : 0;
        const RgbTriple c{static_cast<std::uint8_t>(n % 8 * 36), static_cast<std::uint8_t>(n / 8 % 8 * 36),
                          static_cast<std::uint8_t>((n / 64 * 3 + n) % 8 * 36)};
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                p.pixels[std::size_t((i / side * 2 + dy) * p.width + i % side * 2 + dx)].colour = c;
    }
    return p;
}

// The same picture gives the same bytes when the C library's qsort leaves
// ties in another order (reordering_qsort.cpp, preloaded).
TEST(PaletteStep, TheBytesDoNotFollowTheOrderOfTheSortsTies) {
    const Picture picture = equal_counts();
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--half"},
                                                   {"--half", "--colours", "200"},
                                                   {"--half", "--dither"}}) {
        SCOPED_TRACE(options.size() > 1 ? options[1] : "default");
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(dir / "in.bmp",
                                        true_colour_bmp(picture.width, picture.height, picture.pixels)));
        std::vector<std::string> words = options;
        words.insert(words.end(), {"--png", "-o", "plain.png", "in.bmp"});
        ASSERT_EQ(run_glomph(words, dir.path()).status, 0);
        words.insert(words.begin(), glomph_program());
        words.insert(words.begin(), {std::string("LD_PRELOAD=") + REORDERING_QSORT,
                                     "GLOMPH_QSORT_MARK=" + (dir / "sorted").string()});
#ifdef GLOMPH_SANITIZED
        const char* asan = std::getenv("ASAN_OPTIONS");
        words.insert(words.begin(), std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                        ":verify_asan_link_order=0");
#endif
        *std::find(words.begin(), words.end(), "plain.png") = "reordered.png";
        const ProgramRun run = run_program("env", words, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(std::filesystem::exists(dir / "sorted")) << "the quantiser did not sort through the preloaded qsort";
        EXPECT_EQ(fixture::read_file(dir / "reordered.png"), fixture::read_file(dir / "plain.png"));
    }
}

}  // namespace
}  // namespace glomph_test
