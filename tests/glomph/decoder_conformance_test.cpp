// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's decoders against an independent reader: every picture that
// decoder_fixtures.py writes (each bit depth of BMP in both row orders, each
// colour type and bit depth of PNG, with and without tRNS, interlaced) is
// read in process through open_picture and read_row, and every pixel is
// compared with Pillow's decode of the same file, put on the background by
// the rounding glomph promises: (colour x alpha + background x (255 - alpha)
// + 127) / 255. Every PNG is read both ways glomph reads one: its rows
// inflated at once (a regular file, as by default) and row by row (as when
// they do not fit the memory budget); the broken ones fail both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "glomph_run.h"
#include "picture_source.h"
#include "png_input.h"

using namespace glomph;

namespace {

using namespace glomph_test;

constexpr std::uint32_t fixture_width = 13;  // decoder_fixtures.py's WIDTH and HEIGHT
constexpr std::uint32_t fixture_height = 6;
// A background whose guns differ, so that a gun put on another's background shows.
constexpr RgbTriple background{10, 200, 77};

struct Case {
    const char* file;
    bool bottom_first;  // the order the rows come in
};

constexpr Case bitmap_cases[] = {
    {"bmp1_bottom_up.bmp", true},        {"bmp1_top_down.bmp", false},
    {"bmp4_bottom_up.bmp", true},        {"bmp4_top_down.bmp", false},
    {"bmp8_bottom_up.bmp", true},        {"bmp8_top_down.bmp", false},
    {"bmp24_bottom_up.bmp", true},       {"bmp24_top_down.bmp", false},
    {"bmp32_bottom_up.bmp", true},       {"bmp32_top_down.bmp", false},
    {"bmp32_alpha_bottom_up.bmp", true}, {"bmp32_alpha_top_down.bmp", false},
};

constexpr Case png_cases[] = {
    {"grey1.png", false},
    {"grey2.png", false},
    {"grey4.png", false},
    {"grey8.png", false},
    {"grey16.png", false},
    {"grey8_trns.png", false},
    {"grey16_trns.png", false},
    {"grey_alpha8.png", false},
    {"grey_alpha16.png", false},
    {"rgb8.png", false},
    {"rgb16.png", false},
    {"rgb8_trns.png", false},
    {"rgba8.png", false},
    {"rgba16.png", false},
    {"palette1.png", false},
    {"palette2.png", false},
    {"palette4.png", false},
    {"palette8.png", false},
    {"palette1_trns.png", false},
    {"palette2_trns.png", false},
    {"palette4_trns.png", false},
    {"palette8_trns.png", false},
    {"rgb8_interlaced.png", false},
    {"grey16_interlaced.png", false},
    {"rgba16_interlaced.png", false},
    {"palette4_trns_interlaced.png", false},
    {"rgb8_split.png", false},
};

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint8_t composited(std::uint8_t colour, std::uint8_t alpha, std::uint8_t on) {
    return static_cast<std::uint8_t>((colour * alpha + on * (255 - alpha) + 127) / 255);
}

// Opens the file as a regular file, to be decoded by `path`.
enum class PngPath { whole_rows, row_by_row };

// The file is read as the library reads a caller's stream, which the
// caller closes: here after the source (declared after it) is gone.
struct OpenedFile {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
    PictureSource source;
};

std::unique_ptr<OpenedFile> opened(const std::filesystem::path& path, PngPath png_path, std::string& error) {
    auto opened = std::make_unique<OpenedFile>();
    opened->file.reset(std::fopen(path.c_str(), "rb"));
    if (!opened->file) {
        error = "cannot open " + path.string();
        return nullptr;
    }
    PictureSource& source = opened->source;
    source.background = background;
    read_kept_file(source.stream, opened->file.get());
    if (!open_picture(source, error)) return nullptr;
    if (auto* png = std::get_if<PngInput>(&source.decoder)) {
        // Only interlaced pictures are decoded by libspng alone.
        EXPECT_EQ(png->whole_rows, !png->interlaced) << path;
        if (png_path == PngPath::row_by_row) decode_png_row_by_row(*png);
    }
    return opened;
}

// Decodes the case's file with glomph and compares it with Pillow's RGBA.
void expect_pillow_colours(const std::filesystem::path& directory, const Case& c,
                           PngPath png_path = PngPath::whole_rows) {
    SCOPED_TRACE(std::string(c.file) + (png_path == PngPath::whole_rows ? "" : ", row by row"));
    const std::filesystem::path path = directory / c.file;
    const std::vector<std::uint8_t> rgba =
        read_all(std::filesystem::path(path).replace_extension(".rgba"));
    ASSERT_EQ(rgba.size(), std::size_t{fixture_width} * fixture_height * 4);

    std::string error;
    const std::unique_ptr<OpenedFile> file = opened(path, png_path, error);
    PictureSource* source = file ? &file->source : nullptr;
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->width, fixture_width);
    ASSERT_EQ(source->height, fixture_height);
    EXPECT_EQ(source->bottom_first, c.bottom_first);

    std::vector<GunSums> row(fixture_width);
    int mismatches = 0;
    for (std::uint32_t r = 0; r < fixture_height; ++r) {
        ASSERT_TRUE(read_row(*source, row.data(), error)) << "row " << r << ": " << error;
        const std::uint32_t y = source->bottom_first ? fixture_height - 1 - r : r;
        for (std::uint32_t x = 0; x < fixture_width; ++x) {
            const std::uint8_t* p = rgba.data() + (std::size_t{y} * fixture_width + x) * 4;
            const RgbTriple expected{composited(p[0], p[3], background.red),
                                     composited(p[1], p[3], background.green),
                                     composited(p[2], p[3], background.blue)};
            const RgbTriple got{static_cast<std::uint8_t>(row[x] & 0xFFFF),
                                static_cast<std::uint8_t>((row[x] >> 16) & 0xFFFF),
                                static_cast<std::uint8_t>((row[x] >> 32) & 0xFFFF)};
            if (!(got == expected) && ++mismatches <= 3) {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": glomph " << int{got.red} << ","
                              << int{got.green} << "," << int{got.blue} << ", Pillow "
                              << int{expected.red} << "," << int{expected.green} << ","
                              << int{expected.blue} << " (Pillow's RGBA " << int{p[0]} << ","
                              << int{p[1]} << "," << int{p[2]} << "," << int{p[3]} << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The inflated (or interlaced) rows are freed with the last row read.
    if (const auto* png = std::get_if<PngInput>(&source->decoder)) {
        EXPECT_EQ(png->whole.capacity(), 0u);
    }
}

// The pictures and their Pillow decodes, in a scratch folder of the test's own.
class DecoderConformance : public ::testing::Test {
protected:
    void SetUp() override {
        if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
        const ProgramRun run =
            run_program(python_with_pillow(), {DECODER_FIXTURES, dir.path().string()}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    TempDirectory dir;
};

TEST_F(DecoderConformance, BitmapsOfEveryDepthInBothRowOrders) {
    for (const Case& c : bitmap_cases) expect_pillow_colours(dir.path(), c);
}

TEST_F(DecoderConformance, PngOfEveryColourTypeAndDepthWithTransparencyAndInterlacing) {
    for (const Case& c : png_cases) {
        expect_pillow_colours(dir.path(), c, PngPath::whole_rows);
        expect_pillow_colours(dir.path(), c, PngPath::row_by_row);
    }
}

// What reading every row gives: empty when all are read, else the error.
std::string read_error(const std::filesystem::path& path, PngPath png_path) {
    std::string error;
    const std::unique_ptr<OpenedFile> file = opened(path, png_path, error);
    PictureSource* source = file ? &file->source : nullptr;
    std::vector<GunSums> row(source ? source->width : 0);
    for (std::uint32_t r = 0; source && r < source->height; ++r) {
        if (!read_row(*source, row.data(), error)) return error;
    }
    return source ? "" : error;
}

TEST_F(DecoderConformance, BrokenPngFailsWholeOrRowByRow) {
    const struct {
        const char* file;
        const char* error;  // the start of it; none: the rows are read
    } cases[] = {
        {"damaged_crc.png", "damaged PNG file"},
        {"damaged_cut.png", "truncated PNG file"},
        {"damaged_filter.png", "damaged PNG file"},
        {"damaged_deflate.png", "damaged PNG file"},
        {"damaged_short.png", "damaged PNG file"},
        {"damaged_long.png", nullptr},
        {"damaged_no_end.png", nullptr},
        {"damaged_between.png", "damaged PNG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const PngPath png_path : {PngPath::whole_rows, PngPath::row_by_row}) {
            const std::string error = read_error(dir / c.file, png_path);
            if (c.error == nullptr) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            }
        }
    }
}

}  // namespace
