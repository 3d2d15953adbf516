// SPDX-License-Identifier: GPL-3.0-or-later
// glomph against the console reducers it must agree with: for an 8-bit
// bitmap within 800 x 600, the same bytes as GLOMPH32 (GLOMPH25 with
// --half) at the same shift, and the same refusal where they overflow; by
// default the smallest shift at which the console program succeeds; and a
// palette PNG reduced to the indices its bitmap twin gives.
#include <gtest/gtest.h>

#include <string>

#include "glomph_run.h"

using namespace glomph;

namespace glomph_test {
namespace {

struct NamedPicture {
    const char* name;
    Bytes bytes;
};

std::uint32_t next_random(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A picture whose indices and colours come from a fixed sequence.
fixture::Picture noisy_picture(int width, int height, int colours, std::uint32_t seed) {
    fixture::Picture picture = fixture::filled_picture(width, height);
    for (auto& colour : picture.colours) {
        colour = RgbTriple{static_cast<std::uint8_t>(next_random(seed)),
                           static_cast<std::uint8_t>(next_random(seed)),
                           static_cast<std::uint8_t>(next_random(seed))};
    }
    for (auto& index : picture.indices) index = static_cast<std::uint8_t>(next_random(seed) % colours);
    return picture;
}

// The sample, and small pictures for the edges of the layout: columns and
// rows left over at the right and top, rows filled to 4 bytes, rows that
// start inside the colour table or after a gap, and many colours.
const std::vector<NamedPicture>& pictures() {
    static const std::vector<NamedPicture> all = [] {
        std::vector<NamedPicture> list;
        list.push_back({"sample", fixture::read_file(sample_picture())});
        list.push_back({"7x5_leftovers", fixture::bitmap_bytes(noisy_picture(7, 5, 12, 1))});
        fixture::Picture overlay = noisy_picture(5, 4, 16, 2);
        overlay.off_bits = 54 + 16 * 4;  // rows overlay colour-table entries 16 on
        list.push_back({"5x4_rows_in_colour_table", fixture::bitmap_bytes(overlay)});
        fixture::Picture gap = noisy_picture(10, 9, 40, 3);
        gap.off_bits = 1078 + 37;
        list.push_back({"10x9_gap_before_rows", fixture::bitmap_bytes(gap)});
        list.push_back({"60x45_many_colours", fixture::bitmap_bytes(noisy_picture(60, 45, 256, 4))});
        return list;
    }();
    return all;
}

const std::string& console_program(bool half) {
    return half ? cli_test::glomph25_program() : cli_test::glomph32_program();
}

std::vector<std::string> glomph_words(bool half, std::vector<std::string> words) {
    if (half) words.insert(words.begin(), "--half");
    return words;
}

struct Case {
    std::size_t picture;
    bool half;
    int shift;
};

class ConsoleEquality : public testing::TestWithParam<Case> {};

TEST_P(ConsoleEquality, SameBytesOrSameOverflowAtTheSameShift) {
    const Case c = GetParam();
    const NamedPicture& picture = pictures()[c.picture];
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", picture.bytes));
    const std::string shift = std::to_string(c.shift);
    const ProgramRun console =
        run_program(console_program(c.half), {"in.bmp", "console.bmp", shift}, dir.path());
    const ProgramRun glomph =
        run_glomph(glomph_words(c.half, {"--shift", shift, "-o", "glomph.bmp", "in.bmp"}), dir.path());
    if (console.status == 0) {
        ASSERT_EQ(glomph.status, 0) << glomph.err;
        EXPECT_EQ(fixture::read_file(dir / "glomph.bmp"), fixture::read_file(dir / "console.bmp"));
    } else {
        ASSERT_EQ(console.status, c.shift + 1) << console.out;  // an overflow
        EXPECT_EQ(glomph.status, 1);
        EXPECT_NE(glomph.err.find("in.bmp: needs more than 256 colours at shift " + shift),
                  std::string::npos)
            << glomph.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "glomph.bmp"));
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (std::size_t p = 0; p < pictures().size(); ++p) {
        for (bool half : {false, true}) {
            for (int shift : {0, 2, 4, 6, 8}) cases.push_back({p, half, shift});
        }
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    return std::string(pictures()[info.param.picture].name) + (info.param.half ? "_half" : "_3to2") +
           "_shift" + std::to_string(info.param.shift);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ConsoleEquality, testing::ValuesIn(all_cases()), case_name);

struct KernelCase {
    std::size_t picture;
    bool half;
};

class FitSearch : public testing::TestWithParam<KernelCase> {};

// The console program run at each shift from 0 up: the first that succeeds
// is the one glomph finds by itself with --shift auto, with the same bytes.
TEST_P(FitSearch, AutoShiftIsTheFirstAtWhichTheConsoleProgramSucceeds) {
    const KernelCase c = GetParam();
    TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", pictures()[c.picture].bytes));
    int first_success = -1;
    for (int shift = 0; shift <= 8 && first_success < 0; ++shift) {
        if (run_program(console_program(c.half), {"in.bmp", "console.bmp", std::to_string(shift)},
                        dir.path())
                .status == 0) {
            first_success = shift;
        }
    }
    ASSERT_GE(first_success, 0);
    const ProgramRun glomph =
        run_glomph(glomph_words(c.half, {"--shift", "auto", "--json", "--bmp", "in.bmp"}), dir.path());
    ASSERT_EQ(glomph.status, 0) << glomph.err;
    EXPECT_NE(glomph.out.find("\"shift\": " + std::to_string(first_success) + ","), std::string::npos)
        << glomph.out;
    EXPECT_EQ(fixture::read_file(dir / "in-glomph.bmp"), fixture::read_file(dir / "console.bmp"));
}

std::vector<KernelCase> kernel_cases() {
    std::vector<KernelCase> cases;
    for (std::size_t p = 0; p < pictures().size(); ++p) {
        for (bool half : {false, true}) cases.push_back({p, half});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, FitSearch, testing::ValuesIn(kernel_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             return std::string(pictures()[info.param.picture].name) +
                                    (info.param.half ? "_half" : "_3to2");
                         });

// A palette PNG (written by Pillow from the bitmap, same indices and
// palette) gives the bitmap's output: the colour table and rows from offset
// 54 on and the size; only the carried header fields differ.
TEST(PalettePng, GivesTheIndicesOfItsBitmapTwin) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    for (std::size_t p : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(pictures()[p].name);
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(dir / "in.bmp", pictures()[p].bytes));
        pillow({"to-png", "in.bmp", "in.png"}, dir.path());
        ASSERT_EQ(
            run_program(cli_test::glomph32_program(), {"in.bmp", "console.bmp", "4"}, dir.path()).status,
            0);
        const ProgramRun glomph = run_glomph({"--shift", "4", "--bmp", "in.png"}, dir.path());
        ASSERT_EQ(glomph.status, 0) << glomph.err;
        const Bytes console = fixture::read_file(dir / "console.bmp");
        const Bytes from_png = fixture::read_file(dir / "in-glomph.bmp");
        ASSERT_EQ(from_png.size(), console.size());
        EXPECT_TRUE(std::equal(console.begin() + 54, console.end(), from_png.begin() + 54));
        EXPECT_EQ(fixture::i32_at(from_png, fixture::offset::biWidth),
                  fixture::i32_at(console, fixture::offset::biWidth));
        EXPECT_EQ(fixture::i32_at(from_png, fixture::offset::biHeight),
                  fixture::i32_at(console, fixture::offset::biHeight));
    }
}

}  // namespace
}  // namespace glomph_test
