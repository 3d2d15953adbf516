// SPDX-License-Identifier: GPL-3.0-or-later
// True-colour inputs: the kernel averages the pixels' own red, green and
// blue as it averages colour-table entries; transparent pixels are put on
// the background first; every input order gives the bottom-up grouping.
#include <gtest/gtest.h>

#include "glomph_run.h"

using namespace glomph;

namespace glomph_test {
namespace {

constexpr RgbTriple black{0, 0, 0};

// Top row A B C, then D E F, then G H I; all black but A red 255, I blue 90
// and the centre E (9, 18, 27). Stored rows run bottom up (G H I first),
// so, each sum over 9 with the remainder dropped:
//   bottom output row: 4G+2H+2D+E = E -> (1, 2, 3);  4I+2H+2F+E -> (9, 18, 387)/9 = (1, 2, 43)
//   top output row:    4A+2B+2D+E -> (1029, 18, 27)/9 = (114, 2, 3);  4C+2B+2F+E = E -> (1, 2, 3)
// Three colours fit at shift 0; first fit in stored order gives (1,2,3) 0,
// (1,2,43) 1, (114,2,3) 2.
std::vector<ColourPixel> three_by_three() {
    std::vector<ColourPixel> pixels(9, ColourPixel{black});
    pixels[0].colour = RgbTriple{255, 0, 0};
    pixels[4].colour = RgbTriple{9, 18, 27};
    pixels[8].colour = RgbTriple{0, 0, 90};
    return pixels;
}

Bytes expected_bitmap() {
    Bytes file{'B',  'M',  0x3E, 0x04, 0, 0,        // bfSize 1086
               0,    0,    0,    0,                 // reserved
               0x36, 0x04, 0,    0,                 // bfOffBits 1078
               40,   0,    0,    0,                 // biSize
               2,    0,    0,    0,    2, 0, 0, 0,  // 2 x 2
               1,    0,    8,    0,                 // planes, bits
               0,    0,    0,    0,                 // no compression
               8,    0,    0,    0,                 // biSizeImage: two rows of 4
               0,    0,    0,    0,    0, 0, 0, 0,  // resolution of the input (none)
               0,    1,    0,    0,                 // biClrUsed 256
               3,    0,    0,    0};                // biClrImportant 3
    const std::uint8_t table[] = {3, 2, 1, 0, 43, 2, 1, 0, 3, 2, 114, 0};  // blue, green, red, 0
    file.insert(file.end(), std::begin(table), std::end(table));
    file.resize(1078, 0);
    const std::uint8_t rows[] = {0, 1, 0, 0, 2, 0, 0, 0};  // bottom row first, filled to 4
    file.insert(file.end(), std::begin(rows), std::end(rows));
    return file;
}

TEST(TrueColour, BitmapOutputBytesDerivedByHand) {
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", true_colour_bmp(3, 3, three_by_three())));
    const ProgramRun run = run_glomph({"in.bmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixture::read_file(dir / "in-glomph.bmp"), expected_bitmap());
}

TEST(TrueColour, PngOutputReadByPillowHoldsTheSamePaletteAndIndices) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", true_colour_bmp(3, 3, three_by_three())));
    ASSERT_EQ(run_glomph({"--png", "in.bmp"}, dir.path()).status, 0);
    EXPECT_EQ(pillow({"dump", "in-glomph.png"}, dir.path()),
              "depth 2 type 3 size 2 2 mode P\n"
              "palette 010203 01022b 720203\n"
              "2 0\n"
              "0 1\n");
}

// A 2 x 2 block reduced 2:1: red fully transparent, black, blue half
// covered (alpha 128), and (10, 20, 30). On white the blue pixel is
// (127, 127, 255) and the average (392, 402, 540)/4 = (98, 100.5, 135),
// rounded (98, 101, 135); on black it is (0, 0, 128) and the average
// (10, 20, 158)/4 = (2.5, 5, 39.5), rounded (3, 5, 40).
TEST(TrueColour, TransparentPixelsArePutOnTheBackground) {
    const std::vector<ColourPixel> pixels{{RgbTriple{255, 0, 0}, 0},
                                          {black, 255},
                                          {RgbTriple{0, 0, 255}, 128},
                                          {RgbTriple{10, 20, 30}, 255}};
    const bool have_pillow = !python_with_pillow().empty();
    struct Case {
        std::vector<std::string> background;
        RgbTriple expected;
    };
    for (const Case& c :
         {Case{{}, RgbTriple{98, 101, 135}}, Case{{"--background", "#000000"}, RgbTriple{3, 5, 40}}}) {
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(dir / "in.bmp", true_colour_bmp(2, 2, pixels, 32)));
        std::vector<std::string> inputs{"in.bmp"};
        if (have_pillow) {
            pillow({"rgba-png", "in.png", "2", "2", "ff000000,000000ff,0000ff80,0a141eff"}, dir.path());
            inputs.push_back("in.png");
        }
        for (const std::string& input : inputs) {
            SCOPED_TRACE(input);
            std::vector<std::string> words{"--half", "--bmp", "--force", "-o", "out.bmp", input};
            words.insert(words.begin(), c.background.begin(), c.background.end());
            const ProgramRun run = run_glomph(words, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes out = fixture::read_file(dir / "out.bmp");
            EXPECT_EQ(fixture::palette_entry(out, 0), c.expected);
            EXPECT_EQ(fixture::u32_at(out, fixture::offset::biClrImportant), 1u);
        }
    }
}

// The same 7 x 5 pixels as a bottom-up bitmap, a top-down bitmap and a PNG:
// the rows left over are the top ones in every case, so the outputs agree
// byte for byte, at every shift.
TEST(TrueColour, EveryRowOrderGroupsFromTheBottom) {
    std::vector<ColourPixel> pixels;
    std::string hex;
    for (int i = 0; i < 35; ++i) {
        const RgbTriple colour{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91 + 5),
                               static_cast<std::uint8_t>(255 - i * 7)};
        pixels.push_back(ColourPixel{colour});
        char text[16];
        std::snprintf(text, sizeof text, "%s%02x%02x%02xff", i == 0 ? "" : ",", colour.red, colour.green,
                      colour.blue);
        hex += text;
    }
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "up.bmp", true_colour_bmp(7, 5, pixels)));
    ASSERT_TRUE(fixture::write_file(dir / "down.bmp", true_colour_bmp(7, 5, pixels, 24, true)));
    std::vector<std::string> inputs{"up.bmp", "down.bmp"};
    if (!python_with_pillow().empty()) {
        pillow({"rgba-png", "as.png", "7", "5", hex}, dir.path());
        inputs.push_back("as.png");
    }
    for (const char* half : {"", "--half"}) {
        for (const char* shift : {"0", "3"}) {
            Bytes first;
            for (const std::string& input : inputs) {
                SCOPED_TRACE(input + " " + half + " shift " + shift);
                std::vector<std::string> words{"--bmp", "--force", "--shift", shift,
                                               "-o",    "out.bmp", input};
                if (*half != '\0') words.insert(words.begin(), half);
                ASSERT_EQ(run_glomph(words, dir.path()).status, 0);
                const Bytes out = fixture::read_file(dir / "out.bmp");
                if (first.empty()) {
                    first = out;
                } else {
                    EXPECT_EQ(out, first);
                }
            }
        }
    }
}

// An interlaced PNG (whose passes fill every row several times) gives the
// bytes of the same pixels stored plainly.
TEST(PngInput, InterlacedGivesWhatThePlainPictureGives) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    std::filesystem::copy_file(sample_picture(), dir / "in.bmp");
    pillow({"to-png", "in.bmp", "plain.png"}, dir.path());
    pillow({"interlaced-png", "in.bmp", "interlaced.png"}, dir.path());
    ASSERT_EQ(fixture::read_file(dir / "interlaced.png").at(28), 1);  // the interlace method
    for (const char* setting : {"--shift=4", "--half"}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(
            run_glomph({setting, "--bmp", "-f", "-o", "plain.bmp", "plain.png"}, dir.path()).status, 0);
        ASSERT_EQ(
            run_glomph({setting, "--bmp", "-f", "-o", "interlaced.bmp", "interlaced.png"}, dir.path())
                .status,
            0);
        EXPECT_EQ(fixture::read_file(dir / "interlaced.bmp"), fixture::read_file(dir / "plain.bmp"));
    }
}

}  // namespace
}  // namespace glomph_test
