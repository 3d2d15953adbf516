// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's PNG output read back by an independent reader (Pillow): the
// palette holds only the entries in use, the bit depth is the smallest that
// holds them, and the pixels are those of the bitmap output, which the
// console comparison checks byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "glomph_run.h"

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

TEST(PngOutput, PillowReadsThePaletteAndPixelsOfTheBitmapOutput) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    for (const char* half : {"", "--half"}) {
        SCOPED_TRACE(half);
        TempDirectory dir;
        std::filesystem::copy_file(sample_picture(), dir / "in.bmp");
        std::vector<std::string> png_words{"--png", "in.bmp"}, bmp_words{"--bmp", "in.bmp"};
        if (*half != '\0')
            png_words.insert(png_words.begin(), half), bmp_words.insert(bmp_words.begin(), half);
        ASSERT_EQ(run_glomph(png_words, dir.path()).status, 0);
        ASSERT_EQ(run_glomph(bmp_words, dir.path()).status, 0);
        const Bytes bmp = fixture::read_file(dir / "in-glomph.bmp");
        const std::string dump = pillow({"dump", "in-glomph.png"}, dir.path());
        const std::string header = dump.substr(0, dump.find('\n') + 1);
        EXPECT_EQ(header, "depth 8 type 3 size " +
                              std::to_string(fixture::i32_at(bmp, fixture::offset::biWidth)) + " " +
                              std::to_string(fixture::i32_at(bmp, fixture::offset::biHeight)) +
                              " mode P\n");
        EXPECT_EQ(dump.substr(header.size()), bitmap_as_dump(bmp));
    }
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
