// SPDX-License-Identifier: GPL-3.0-or-later
// The load rules without a window: the header checks and their order, the
// stored row layout at 1, 4 and 8 bits, the widening of packed rows, and the
// pixel reading with the bytes a file does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_fixture.h"
#include "image_rules.h"

using namespace glomph;

namespace {

using fixture::Bitmap;
using fixture::Bytes;

constexpr std::size_t block_size = 480800;  // image_block

struct Records {
    BITMAPFILEHEADER file{};
    BITMAPINFO info{};
};

// Opens the bytes as a read-only stream.
std::FILE* open_bytes(Bytes& bytes) {
    static std::uint8_t empty[1];
    std::FILE* f = fmemopen(bytes.empty() ? empty : bytes.data(), bytes.size(), "rb");
    EXPECT_NE(f, nullptr);
    return f;
}

Records header_of(Bytes bytes) {
    Records r;
    std::FILE* f = open_bytes(bytes);
    read_header_records(f, r.file, r.info);
    std::fclose(f);
    return r;
}

Bitmap small_picture(std::uint16_t bits) {
    return image_fixture::patterned(5, 3, bits, image_fixture::distinct_colours(1u << bits),
                                    [](int c, int r) { return c * 3 + r; });
}

// ---- The header ---------------------------------------------------------------------

TEST(ReadHeaderRecords, TakesFourteenThen1064BytesAndLeavesZerosWhereTheFileEnds) {
    Bytes file = fixture::bitmap_file(small_picture(8));
    Records whole = header_of(file);
    EXPECT_EQ(std::memcmp(&whole.file, file.data(), 14), 0);
    EXPECT_EQ(std::memcmp(&whole.info, file.data() + 14, 1064), 0);

    // Records that held another file's bytes: a short file leaves zeros, not those.
    Bytes cut(file.begin(), file.begin() + 60);
    Records r;
    std::memset(&r.file, 0xA5, sizeof r.file);
    std::memset(&r.info, 0xA5, sizeof r.info);
    std::FILE* f = open_bytes(cut);
    read_header_records(f, r.file, r.info);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(&r.file, file.data(), 14), 0);
    EXPECT_EQ(std::memcmp(&r.info, file.data() + 14, 46), 0);
    const auto* rest = reinterpret_cast<const std::uint8_t*>(&r.info) + 46;
    EXPECT_TRUE(std::all_of(rest, rest + 1064 - 46, [](std::uint8_t b) { return b == 0; }));
}

TEST(CheckBitmapHeader, EachRuleInItsOrder) {
    using V = HeaderVerdict;
    struct Case {
        const char* name;
        void (*change)(Bitmap&);
        V verdict;
    };
    const Case cases[] = {
        {"8 bits", [](Bitmap&) {}, V::accepted},
        {"4 bits", [](Bitmap& b) { b.bit_count = 4; }, V::accepted},
        {"1 bit", [](Bitmap& b) { b.bit_count = 1; }, V::accepted},
        {"800 x 600", [](Bitmap& b) { b.width = 800, b.height = 600; }, V::accepted},
        {"0 x 0", [](Bitmap& b) { b.width = 0, b.height = 0; }, V::accepted},
        {"first byte not B", [](Bitmap& b) { b.type[0] = 'X'; }, V::format_not_supported},
        {"second byte not M", [](Bitmap& b) { b.type[1] = 'A'; }, V::format_not_supported},
        {"MB", [](Bitmap& b) { b.type[0] = 'M', b.type[1] = 'B'; }, V::format_not_supported},
        {"no plane", [](Bitmap& b) { b.planes = 0; }, V::format_not_supported},
        {"two planes", [](Bitmap& b) { b.planes = 2; }, V::format_not_supported},
        {"2 bits", [](Bitmap& b) { b.bit_count = 2; }, V::format_not_supported},
        {"24 bits", [](Bitmap& b) { b.bit_count = 24; }, V::format_not_supported},
        {"0 bits", [](Bitmap& b) { b.bit_count = 0; }, V::format_not_supported},
        {"RLE8", [](Bitmap& b) { b.compression = 1; }, V::format_not_supported},
        {"RLE4", [](Bitmap& b) { b.compression = 2, b.bit_count = 4; }, V::format_not_supported},
        {"compression in the upper bits", [](Bitmap& b) { b.compression = 0x10000; },
         V::format_not_supported},
        {"801 wide", [](Bitmap& b) { b.width = 801, b.height = 600; }, V::too_large},
        {"601 high", [](Bitmap& b) { b.width = 800, b.height = 601; }, V::too_large},
        {"negative height", [](Bitmap& b) { b.height = -3; }, V::too_large},
        {"negative width", [](Bitmap& b) { b.width = -5; }, V::too_large},
        {"width in the upper half only", [](Bitmap& b) { b.width = 0x10000; }, V::too_large},
        {"format is tested before the size",
         [](Bitmap& b) { b.bit_count = 24, b.width = 5000, b.height = -1; }, V::format_not_supported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = small_picture(8);
        c.change(b);
        b.indices.clear();  // the header alone
        const Records r = header_of(fixture::bitmap_file(b));
        EXPECT_EQ(check_bitmap_header(r.file, r.info.bmiHeader), c.verdict);
    }
}

// ---- The layout -------------------------------------------------------------------------

TEST(PixelLayout, RowBytesStrideAndColoursFollowTheBitCount) {
    struct Case {
        std::uint16_t bits;
        std::int32_t width;
        std::uint16_t row_bytes, stride, colours;
    };
    const Case cases[] = {
        {1, 1, 4, 4, 2},   {1, 32, 4, 32, 2},       {1, 33, 8, 36, 2}, {1, 800, 100, 800, 2},
        {4, 3, 4, 4, 16},  {4, 8, 4, 8, 16},        {4, 9, 8, 12, 16}, {4, 800, 400, 800, 16},
        {8, 1, 4, 4, 256}, {8, 799, 800, 800, 256}, {8, 0, 0, 0, 256}, {1, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        BITMAPINFOHEADER info{};
        info.biWidth = c.width;
        info.biHeight = 7;
        info.biBitCount = c.bits;
        const PixelLayout layout = pixel_layout(info);
        EXPECT_EQ(layout.file_row_bytes, c.row_bytes);
        EXPECT_EQ(layout.file_row_bytes, fixture::file_row_bytes(c.width, c.bits));
        EXPECT_EQ(layout.block_stride, c.stride);
        EXPECT_EQ(layout.colour_count, c.colours);
        EXPECT_EQ(layout.height, 7);
    }
}

// ---- Reading the pixels ------------------------------------------------------------------------

struct ReadResult {
    bool read;
    std::vector<std::uint8_t> block;  // block_size bytes, 0xAA where nothing was written
    PixelLayout layout;
};

ReadResult read_rows(Bytes file, std::uint8_t row_buffer_fill = 0x99) {
    ReadResult result{false, std::vector<std::uint8_t>(block_size, 0xAA), {}};
    std::array<std::uint8_t, row_buffer_size> row_buffer;
    row_buffer.fill(row_buffer_fill);
    std::FILE* f = open_bytes(file);
    Records r;
    read_header_records(f, r.file, r.info);
    EXPECT_EQ(check_bitmap_header(r.file, r.info.bmiHeader), HeaderVerdict::accepted);
    result.layout = pixel_layout(r.info.bmiHeader);
    result.read = read_pixel_rows(f, r.file, r.info, result.layout, result.block, row_buffer);
    std::fclose(f);
    return result;
}

// The index at a column of a stored row, as the block holds it.
std::uint8_t block_index(const ReadResult& r, int column, int stored_row) {
    return r.block[static_cast<std::size_t>(stored_row) * r.layout.block_stride +
                   static_cast<std::size_t>(column)];
}

TEST(ReadPixelRows, EveryDepthGivesTheStoredIndicesRowByRowAtTheBlockStride) {
    for (std::uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        // Odd widths: the rows end inside a byte, and the stride differs from the width.
        const Bitmap b = image_fixture::patterned(37, 5, bits, image_fixture::distinct_colours(2),
                                                  [](int c, int r) { return c * 7 + r * 3 + c / 5; });
        const ReadResult r = read_rows(fixture::bitmap_file(b));
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.layout.block_stride, 40);
        for (int row = 0; row < b.height; ++row) {
            for (int column = 0; column < b.width; ++column) {
                ASSERT_EQ(block_index(r, column, row), b.indices[row * 37 + column])
                    << "column " << column << " row " << row;
            }
        }
        // Nothing past the last row's widened bytes is touched.
        const std::size_t end = written_extent(r.layout);
        EXPECT_EQ(end, 4u * 40 + fixture::file_row_bytes(37, bits) * 8 / bits);
        EXPECT_TRUE(std::all_of(r.block.begin() + static_cast<std::ptrdiff_t>(end), r.block.end(),
                                [](std::uint8_t v) { return v == 0xAA; }));
    }
}

TEST(ReadPixelRows, OneBitWidthOneWritesThirtyTwoIndicesPerRowIntoAStrideOfFour) {
    Bitmap b = image_fixture::patterned(1, 4, 1, {{255, 255, 255}, {0, 0, 0}},
                                        [](int, int r) { return r % 2; });
    const ReadResult r = read_rows(fixture::bitmap_file(b));
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.layout.file_row_bytes, 4);
    EXPECT_EQ(r.layout.block_stride, 4);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(block_index(r, 0, row), row % 2) << row;
    // The last row's 31 fill bits widen past the picture, and stop there.
    EXPECT_EQ(written_extent(r.layout), 3u * 4 + 32);
    EXPECT_EQ(r.block[3 * 4 + 31], 1);  // a fill bit of the file (set)
    EXPECT_EQ(r.block[3 * 4 + 32], 0xAA);
}

TEST(ReadPixelRows, BytesTheFileDoesNotHoldReadAsZeroAtEveryDepth) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::size_t keep_rows_bytes;  // bytes of pixel data left in the file (SIZE_MAX: all)
        std::uint32_t off_bits;       // 0: after the colour table
    };
    const Case cases[] = {
        {"8 bits, cut inside the second row", 8, 9, 0},
        {"4 bits, cut inside the second row", 4, 5, 0},
        {"1 bit, cut inside the second row", 1, 5, 0},
        {"8 bits, no rows at all", 8, 0, 0},
        {"8 bits, pixel data past the end", 8, SIZE_MAX, 100000},
        {"4 bits, pixel data past the end", 4, SIZE_MAX, 100000},
        {"1 bit, pixel data past the end", 1, SIZE_MAX, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = image_fixture::patterned(8, 3, c.bits, image_fixture::distinct_colours(2),
                                            [](int col, int row) { return col + row + 1; });
        Bytes file = fixture::bitmap_file(b);
        if (c.off_bits != 0) {
            for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(c.off_bits >> (8 * i));
        }
        const std::size_t data_start = 54 + 4 * b.colours.size();
        if (c.keep_rows_bytes != SIZE_MAX) file.resize(data_start + c.keep_rows_bytes);

        // The row buffer and the block hold other bytes beforehand: none may show.
        const ReadResult r = read_rows(file, 0x99);
        ASSERT_TRUE(r.read);
        const std::size_t row_bytes = fixture::file_row_bytes(8, c.bits);
        const std::size_t full_rows = c.off_bits != 0 ? 0 : c.keep_rows_bytes / row_bytes;
        const std::size_t kept_in_cut_row = c.off_bits != 0 ? 0 : c.keep_rows_bytes % row_bytes;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 8; ++col) {
                std::uint8_t expected = 0;
                const std::size_t at_byte = static_cast<std::size_t>(col) * c.bits / 8;
                if (static_cast<std::size_t>(row) < full_rows ||
                    (static_cast<std::size_t>(row) == full_rows && at_byte < kept_in_cut_row)) {
                    expected = b.indices[row * 8 + col];
                }
                ASSERT_EQ(block_index(r, col, row), expected) << "column " << col << " row " << row;
            }
        }
        // The fill of a missing row is 0 as well, right to the end of what is written.
        const std::size_t end = written_extent(r.layout);
        EXPECT_EQ(r.block[end - 1], 0);
        EXPECT_EQ(r.block[end], 0xAA);
    }
}

TEST(ReadPixelRows, The800By600PictureOfEveryDepthFitsTheBlockExactly) {
    for (std::uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        Bitmap b = image_fixture::patterned(800, 600, bits, image_fixture::distinct_colours(2),
                                            [](int c, int r) { return c ^ r; });
        Bytes file = fixture::bitmap_file(b);
        std::FILE* f = open_bytes(file);
        Records rec;
        read_header_records(f, rec.file, rec.info);
        const PixelLayout layout = pixel_layout(rec.info.bmiHeader);
        // A heap area of exactly the block's size: a write past it is caught.
        std::vector<std::uint8_t> block(block_size);
        std::array<std::uint8_t, row_buffer_size> row_buffer{};
        ASSERT_TRUE(read_pixel_rows(f, rec.file, rec.info, layout, block, row_buffer));
        std::fclose(f);
        EXPECT_EQ(block[0], b.indices[0]);
        EXPECT_EQ(block[599 * 800 + 799], b.indices[599 * 800 + 799]);
        EXPECT_EQ(block[300 * 800 + 123], b.indices[300 * 800 + 123]);
    }
}

TEST(ReadPixelRows, RefusesALayoutThatWouldReachPastTheBlock) {
    Bytes file = fixture::bitmap_file(small_picture(1));
    std::FILE* f = open_bytes(file);
    Records rec;
    read_header_records(f, rec.file, rec.info);
    const PixelLayout layout = pixel_layout(rec.info.bmiHeader);
    std::vector<std::uint8_t> block(written_extent(layout) - 1, 0xAA);
    std::array<std::uint8_t, row_buffer_size> row_buffer{};
    EXPECT_FALSE(read_pixel_rows(f, rec.file, rec.info, layout, block, row_buffer));
    std::fclose(f);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t v) { return v == 0xAA; }));
}

}  // namespace
