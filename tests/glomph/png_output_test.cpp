// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's PNG output read back by an independent reader (Pillow): the
// palette holds only the entries in use, the bit depth is the smallest that
// holds them, and the pixels are those of the bitmap output, which the
// console comparison checks byte for byte, at every --effort (whose palette
// order may differ, but for --shift).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "glomph_run.h"

using namespace glomph;

namespace glomph_test {
namespace {

// What pillow_tool.py's dump prints for a bitmap output's palette and rows.
std::string bitmap_as_dump(const Bytes& bmp) {
    const std::int32_t width = fixture::i32_at(bmp, fixture::offset::biWidth);
    const std::int32_t height = fixture::i32_at(bmp, fixture::offset::biHeight);
    const std::uint32_t colours = fixture::u32_at(bmp, fixture::offset::biClrImportant);
    std::ostringstream out;
    out << "palette";
    for (std::uint32_t i = 0; i < colours; ++i) {
        const RgbTriple c = fixture::palette_entry(bmp, i);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red, c.green, c.blue);
        out << ' ' << hex;
    }
    out << '\n';
    const std::size_t stride = fixture::stride_of(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        const Bytes row = fixture::stored_row(bmp, stride, static_cast<std::size_t>(height - 1 - y));
        for (std::int32_t x = 0; x < width; ++x)
            out << (x == 0 ? "" : " ") << int(row[static_cast<std::size_t>(x)]);
        out << '\n';
    }
    return out.str();
}

// Each pixel's colour, row by row, from a dump's palette and indices.
std::string colours_of_dump(const std::string& dump) {
    std::istringstream in(dump);
    std::string line;
    std::getline(in, line);  // the header
    std::getline(in, line);
    std::istringstream entries(line.substr(std::string("palette").size()));
    std::vector<std::string> palette{std::istream_iterator<std::string>(entries),
                                     std::istream_iterator<std::string>()};
    std::string colours;
    while (std::getline(in, line)) {
        std::istringstream indices(line);
        for (std::size_t index = 0; indices >> index;)
            colours += (index < palette.size() ? palette[index] : "past-the-palette") + " ";
        colours += "\n";
    }
    return colours;
}

// A diagonal ramp through many colours, like a photograph's gradients:
// after averaging it has more colours than the palette holds.
fixture::Picture gradient_picture() {
    fixture::Picture picture = fixture::filled_picture(96, 72);
    for (int i = 0; i < 256; ++i) {
        picture.colours[static_cast<std::size_t>(i)] =
            RgbTriple{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2 + 64),
                      static_cast<std::uint8_t>(255 - i)};
    }
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x)
            picture.at(x, y) = static_cast<std::uint8_t>((x * x + 3 * y * y) / 60 % 256);
    }
    return picture;
}

TEST(PngOutput, PillowReadsThePixelsOfTheBitmapOutputAtEveryEffort) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    std::filesystem::copy_file(sample_picture(), dir / "shot.bmp");
    ASSERT_TRUE(fixture::write_file(dir / "ramp.bmp", fixture::bitmap_bytes(gradient_picture())));
    const struct {
        std::vector<std::string> words;
        bool same_order;  // palette and indices as the bitmap's
        bool reordered;   // the palette in another order (the rows filtered)
    } cases[] = {
        {{"shot.bmp"}, true, false},
        {{"--half", "shot.bmp"}, true, false},
        {{"-O", "1", "shot.bmp"}, true, false},
        {{"--effort", "3", "shot.bmp"}, false, false},
        {{"--effort", "3", "--shift", "auto", "shot.bmp"}, true, false},
        {{"--effort", "3", "--shift", "auto", "ramp.bmp"}, true, false},
        {{"ramp.bmp"}, true, false},
        {{"--effort", "3", "ramp.bmp"}, false, true},
        {{"--effort", "3", "--half", "--dither", "ramp.bmp"}, false, true},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> png_words{"-f", "-o", "out.png"}, bmp_words{"-f", "-o", "out.bmp"};
        png_words.insert(png_words.end(), c.words.begin(), c.words.end());
        bmp_words.insert(bmp_words.end(), c.words.begin(), c.words.end());
        ASSERT_EQ(run_glomph(png_words, dir.path()).status, 0);
        ASSERT_EQ(run_glomph(bmp_words, dir.path()).status, 0);
        const Bytes bmp = fixture::read_file(dir / "out.bmp");
        const std::string dump = pillow({"dump", "out.png"}, dir.path());
        const std::string header = dump.substr(0, dump.find('\n') + 1);
        EXPECT_EQ(header, "depth 8 type 3 size " +
                              std::to_string(fixture::i32_at(bmp, fixture::offset::biWidth)) + " " +
                              std::to_string(fixture::i32_at(bmp, fixture::offset::biHeight)) +
                              " mode P\n");
        const std::string bitmap_dump = bitmap_as_dump(bmp);
        EXPECT_EQ(colours_of_dump(dump), colours_of_dump(header + bitmap_dump));
        if (c.same_order) {
            EXPECT_EQ(dump.substr(header.size()), bitmap_dump);
        }
        const std::string palette =
            dump.substr(header.size(), dump.find('\n', header.size()) - header.size());
        if (c.reordered) {
            EXPECT_NE(palette, bitmap_dump.substr(0, bitmap_dump.find('\n')));
        }
    }
}

// A gradient with transparent and see-through squares: every effort shows
// the same pixels, the palette sorted at effort 3 with its alpha (tRNS).
TEST(PngOutput, TransparentPixelsAreTheSameAtEveryEffort) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    rgba_png(
        "in.png", 90, 60,
        [](int x, int y) {
            const int alpha =
                (x / 15 + y / 15) % 3 != 0 ? 255 : static_cast<int>(128 + 127 * std::sin(x / 7.0));
            return static_cast<std::uint32_t>(x * 2) << 24 | static_cast<std::uint32_t>(y * 2) << 16 |
                   static_cast<std::uint32_t>((x + y) % 256) << 8 | static_cast<std::uint32_t>(alpha);
        },
        dir.path());
    std::string shown[3], palettes[3];
    for (int effort = 1; effort <= 3; ++effort) {
        SCOPED_TRACE(effort);
        const std::string out = "out" + std::to_string(effort) + ".png";
        ASSERT_EQ(run_glomph({"-O", std::to_string(effort), "-o", out, "in.png"}, dir.path()).status, 0);
        shown[effort - 1] = pillow({"rgba", out}, dir.path());
        const std::string dump = pillow({"dump", out}, dir.path());
        palettes[effort - 1] = dump.substr(0, dump.find('\n', dump.find('\n') + 1));
    }
    EXPECT_EQ(shown[0].rfind("size 60 40 trns 1\n", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
    EXPECT_NE(palettes[2], palettes[1]);  // effort 3 wrote the palette in another order
}

// k uniform 3 x 3 blocks side by side give k colours, block b index b.
TEST(PngOutput, BitDepthIsTheSmallestThatHoldsThePalette) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const struct {
        int colours;
        int depth;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        fixture::Picture picture = fixture::filled_picture(3 * c.colours, 3);
        for (int b = 0; b < c.colours; ++b) {
            picture.colours[static_cast<std::size_t>(b)] = RgbTriple{
                static_cast<std::uint8_t>(b * 15), 100, static_cast<std::uint8_t>(255 - b * 15)};
            for (int x = 3 * b; x < 3 * b + 3; ++x) {
                for (int r = 0; r < 3; ++r) picture.at(x, r) = static_cast<std::uint8_t>(b);
            }
        }
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(dir / "in.bmp", fixture::bitmap_bytes(picture)));
        ASSERT_EQ(run_glomph({"--png", "--shift", "0", "in.bmp"}, dir.path()).status, 0);
        std::string row;
        for (int b = 0; b < c.colours; ++b)
            row += (b == 0 ? "" : " ") + std::to_string(b) + " " + std::to_string(b);
        std::string palette;
        for (int b = 0; b < c.colours; ++b) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " %02x64%02x", b * 15, 255 - b * 15);
            palette += hex;
        }
        EXPECT_EQ(pillow({"dump", "in-glomph.png"}, dir.path()),
                  "depth " + std::to_string(c.depth) + " type 3 size " + std::to_string(2 * c.colours) +
                      " 2 mode P\npalette" + palette + "\n" + row + "\n" + row + "\n");
    }
}

}  // namespace
}  // namespace glomph_test
