// SPDX-License-Identifier: GPL-3.0-or-later
// One picture on several threads: the engine's work split into tasks and
// run on four threads gives what the same work done whole gives, and the
// threads of a run that have no file of their own help reduce the picture
// of one that has, the bytes those of one thread, for every colour step
// that splits its work (the histogram, the mapping, dithered or not, with
// transparency or without), and a big PNG's rows deflated in pieces join
// into one stream.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <random>

#include "deflate_pieces.h"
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

// Bands of gradients (dithered) between bands of flat colours and text
// (exact), of a height the 3:2 rows do not divide: the diffusion's runs of
// rows start below rows with nothing to diffuse.
std::vector<ColourPixel> banded_picture(int width, int height) {
    std::vector<ColourPixel> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto level = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
            ColourPixel pixel;
            const int band = y / 23;
            if (band % 2 == 0) {
                pixel.colour = RgbTriple{level(x * 200 / width + band), level(40 + y % 23), level(90 + x % 7)};
            } else {
                pixel.colour = (x / 4 + y) % 9 == 0 ? RgbTriple{10, 10, 10} : RgbTriple{240, 240, 230};
            }
            pixels.push_back(pixel);
        }
    }
    return pixels;
}

TEST(SplitPicture, TasksGiveWhatTheWholeWorkGives) {
    constexpr int width = 461, height = 347;
    const auto rgba_of = [](const std::vector<ColourPixel>& pixels) {
        Bytes rgba;
        for (const ColourPixel& pixel : pixels)
            rgba.insert(rgba.end(), {pixel.colour.red, pixel.colour.green, pixel.colour.blue, pixel.alpha});
        return rgba;
    };
    const Bytes busy = rgba_of(busy_picture(width, height));
    const Bytes banded = rgba_of(banded_picture(width, height));
    const struct {
        const char* name;
        ScaleRatio scale;
        Dithering dither;
        bool keeps_alpha;
        const Bytes& rgba;
    } cases[] = {
        {"smooth", {3, 2}, Dithering::smooth, false, busy},
        {"smooth, transparency kept", {3, 2}, Dithering::smooth, true, busy},
        {"every", {3, 2}, Dithering::every, false, busy},
        {"none, transparency kept", {3, 2}, Dithering::none, true, busy},
        {"2:1", {2, 1}, Dithering::smooth, false, busy},
        {"banded, smooth", {3, 2}, Dithering::smooth, false, banded},
        {"banded, every, 5:4", {5, 4}, Dithering::every, false, banded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWork results[2];
        for (int split = 0; split < 2; ++split) {
            auto source = std::make_unique<PictureSource>();
            RawInput raw;
            raw.pixels = c.rgba.data();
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

// Bytes that libdeflate stores (noise), codes with few long matches
// (repeated rows), and codes in many dynamic blocks (text-like runs with
// noise between): `size` of them, in rows of `unit`.
Bytes deflate_input(int kind, std::size_t size, std::size_t unit) {
    std::mt19937 random(static_cast<unsigned>(kind * 7919 + size));
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t x = i % unit, y = i / unit;
        data[i] = kind == 0   ? static_cast<std::uint8_t>(random())
                  : kind == 1 ? static_cast<std::uint8_t>(x % 17 == 0 ? y % 5 : x / 40)
                              : static_cast<std::uint8_t>((x / 3 + y / 5) % 7 == 0 ? random() % 16 : x % 4);
    }
    return data;
}

Bytes inflated(const AreaBytes& stream, std::size_t size) {
    Bytes out(size + 1);
    std::size_t got = 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS) return {};
    out.resize(got);
    return out;
}

// Rows to deflate from bytes in memory.
struct MemoryRows {
    const Bytes& data;
    std::size_t row_bytes;

    DeflateRows rows() const {
        const auto fill = [](const void* context, std::size_t first, std::size_t count, std::uint8_t* out) {
            const auto& self = *static_cast<const MemoryRows*>(context);
            std::memcpy(out, self.data.data() + first * self.row_bytes, count * self.row_bytes);
        };
        return DeflateRows{fill, this, data.size() / row_bytes, row_bytes};
    }
};

// Pieces deflated alone and joined inflate to the rows, the same on four
// threads and on one, at each level; rows of one piece are libdeflate's
// own zlib stream.
TEST(SplitPicture, DeflatedPiecesJoinIntoOneStream) {
    const std::size_t row_bytes = 1001;
    const std::size_t rows = 4 * deflate_piece_least / row_bytes + 37;
    ASSERT_GT(deflate_piece_count(rows, row_bytes), 2u);
    const std::size_t few_rows = (2 * deflate_piece_least - 1) / row_bytes;
    ASSERT_EQ(deflate_piece_count(few_rows, row_bytes), 1u);
    for (int kind = 0; kind < 3; ++kind) {
        const Bytes data = deflate_input(kind, rows * row_bytes, row_bytes);
        for (const int level : {1, 6, 9, 12}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", level " + std::to_string(level));
            const MemoryRows source{data, row_bytes};
            AreaBytes alone, split;
            ASSERT_TRUE(zlib_stream_of_rows(source.rows(), level, TaskHook{}, alone));
            ASSERT_TRUE(zlib_stream_of_rows(source.rows(), level, TaskHook{fixture::run_on_four_threads, nullptr}, split));
            EXPECT_TRUE(inflated(alone, data.size()) == data);
            EXPECT_TRUE(alone == split);
        }
        const Bytes few(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(few_rows * row_bytes));
        const MemoryRows few_source{few, row_bytes};
        AreaBytes one;
        ASSERT_TRUE(zlib_stream_of_rows(few_source.rows(), 9, TaskHook{fixture::run_on_four_threads, nullptr}, one));
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
        AreaBytes expected(libdeflate_zlib_compress_bound(compressor, few.size()));
        expected.resize(libdeflate_zlib_compress(compressor, few.data(), few.size(), expected.data(), expected.size()));
        libdeflate_free_compressor(compressor);
        EXPECT_TRUE(one == expected);
    }
    // A hook that runs nothing is told.
    const Bytes data = deflate_input(1, rows * row_bytes, row_bytes);
    const MemoryRows source{data, row_bytes};
    AreaBytes stream;
    EXPECT_FALSE(zlib_stream_of_rows(source.rows(), 9,
                                     TaskHook{[](void*, std::size_t, TaskFunction, void*) {}, nullptr}, stream));
}

// The walk over a stream's blocks ends where libdeflate's stream ends, at
// a final block's header, for stored, fixed and dynamic blocks; a stream
// cut short or with a block of no type has none.
TEST(SplitPicture, DeflateEndIsTheStreamsEnd) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    for (const auto& [kind, size] : {std::pair{1, 0}, {1, 1}, {2, 200}, {0, 100000}, {2, 300000}, {1, 900000}}) {
        SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes");
        const Bytes data = deflate_input(kind, static_cast<std::size_t>(size), 700);
        Bytes stream(libdeflate_deflate_compress_bound(compressor, data.size()));
        stream.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), stream.data(), stream.size()));
        ASSERT_FALSE(stream.empty());
        const std::optional<DeflateEnd> end = deflate_end(stream.data(), stream.size());
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ((end->end + 7) / 8, stream.size());
        EXPECT_LT(end->final_block, end->end);
        EXPECT_NE(stream[end->final_block / 8] >> (end->final_block % 8) & 1, 0);
        EXPECT_FALSE(deflate_end(stream.data(), stream.size() - 1).has_value());
    }
    libdeflate_free_compressor(compressor);
    const std::uint8_t no_type[] = {0x07, 0, 0, 0};  // final, type 3
    EXPECT_FALSE(deflate_end(no_type, sizeof no_type).has_value());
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
    // One whose output rows are deflated in pieces.
    ASSERT_TRUE(fixture::write_file(dir / "wide.bmp", true_colour_bmp(1500, 800, busy_picture(1500, 800))));
    const struct {
        const char* input;
        std::vector<std::string> words;
    } cases[] = {
        {"clear.png", {}},
        {"clear.bmp", {}},  // transparency kept: the histogram's sorted colours
        {"opaque.bmp", {"--dither"}},
        {"clear.bmp", {"--scale", "5:4", "--colours", "40", "--no-dither"}},
        {"wide.bmp", {"--scale", "1"}},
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
