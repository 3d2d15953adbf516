// SPDX-License-Identifier: GPL-3.0-or-later
// The header block: reading short files, the acceptance tests of the console
// reducers, the row stride, and the final rewrite of an output's header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bitmap_fixture.h"
#include "bmp_format.h"
#include "engine_run.h"
#include "temp_directory.h"

using namespace glomph;

namespace {

using fixture::Bytes;
namespace off = fixture::offset;

// Bit n stands for the test at index n of header_tests, whose order
// MessagesStandInTheOrderOfTheTests pins down. The values are spelled out here, so reordering the
// tests makes these cases fail.
constexpr HeaderFailures compression_bit = 1u << 0;
constexpr HeaderFailures width_bit = 1u << 1;
constexpr HeaderFailures height_bit = 1u << 2;
constexpr HeaderFailures planes_bit = 1u << 3;
constexpr HeaderFailures bit_count_bit = 1u << 4;

// Copies no more than the block holds and leaves the rest zero when the bytes run out, the same
// result ReadHeaderBlock expects from a short file.
BmpHeaderBlock block_of(const Bytes& bytes) {
    BmpHeaderBlock block{};
    std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
    return block;
}

// One header field changed on its own, and the failure bits that should follow. A two-byte field
// takes the low half of the value.
struct FieldCase {
    const char* name;
    std::size_t offset;
    int size;  // 2 or 4 bytes
    std::uint32_t value;
    HeaderFailures expected;
};

TEST(ValidateHeader, EachFieldAloneAgainstItsLimit) {
    // The limits are inclusive: 800 and 600 pass, 801 and 601 do not. 0x10320 is 65536 + 800, so a
    // test that looked at the low 16 bits alone would accept it. Negative sizes fail, while zero
    // passes.
    const FieldCase cases[] = {
        {"compression 0", off::biCompression, 4, 0, 0},
        {"compression 1", off::biCompression, 4, 1, compression_bit},
        {"compression in the upper bits", off::biCompression, 4, 0x10000, compression_bit},
        {"width 800", off::biWidth, 4, 800, 0},
        {"width 801", off::biWidth, 4, 801, width_bit},
        {"width 0", off::biWidth, 4, 0, 0},
        {"width -1", off::biWidth, 4, 0xFFFFFFFF, width_bit},
        {"width with upper 16 bits only", off::biWidth, 4, 0x10000, width_bit},
        {"width 0x10320 (low half 800)", off::biWidth, 4, 0x10320, width_bit},
        {"height 600", off::biHeight, 4, 600, 0},
        {"height 601", off::biHeight, 4, 601, height_bit},
        {"height 0", off::biHeight, 4, 0, 0},
        {"height -3 (top-down)", off::biHeight, 4, static_cast<std::uint32_t>(-3), height_bit},
        {"height with upper 16 bits only", off::biHeight, 4, 0x10000, height_bit},
        {"planes 0", off::biPlanes, 2, 0, planes_bit},
        {"planes 2", off::biPlanes, 2, 2, planes_bit},
        {"bit count 4", off::biBitCount, 2, 4, bit_count_bit},
        {"bit count 24", off::biBitCount, 2, 24, bit_count_bit},
        {"bit count 1", off::biBitCount, 2, 1, bit_count_bit},
        // Fields that are never tested.
        {"bfType not BM", off::bfType, 2, 0x5A51, 0},
        {"bfSize 0", off::bfSize, 4, 0, 0},
        {"bfOffBits 0", off::bfOffBits, 4, 0, 0},
        {"biSize 12", off::biSize, 4, 12, 0},
        {"biSizeImage huge", off::biSizeImage, 4, 0xFFFFFFF0, 0},
        {"biClrUsed 16", off::biClrUsed, 4, 16, 0},
        {"biClrImportant 999", off::biClrImportant, 4, 999, 0},
    };
    const Bytes valid = fixture::bitmap_bytes(fixture::filled_picture(3, 3));
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again from the valid bytes keeps an earlier case's change out of this one.
        Bytes bytes = valid;
        // The width matters because fields lie side by side: four bytes written at biPlanes would
        // also overwrite biBitCount.
        if (c.size == 2) {
            fixture::put_u16(bytes, c.offset, static_cast<std::uint16_t>(c.value));
        } else {
            fixture::put_u32(bytes, c.offset, c.value);
        }
        EXPECT_EQ(validate_header(block_of(bytes)), c.expected);
    }
}

TEST(ValidateHeader, CombinationsReportEveryFailedTest) {
    // The expected value is the union of the failed tests' bits, so validation must not stop at
    // its first failure. In the all-zero case the sizes and compression pass, and only planes and
    // bit count fail.
    struct Case {
        const char* name;
        std::uint32_t compression, width, height;
        std::uint16_t planes, bit_count;
        HeaderFailures expected;
    } const cases[] = {
        {"compression 1 and 4 bits", 1, 100, 100, 1, 4, compression_bit | bit_count_bit},
        {"1024 x 768", 0, 1024, 768, 1, 8, width_bit | height_bit},
        {"800 x 601", 0, 800, 601, 1, 8, height_bit},
        {"801 x 600", 0, 801, 600, 1, 8, width_bit},
        {"every test", 2, 801, 601, 3, 24,
         compression_bit | width_bit | height_bit | planes_bit | bit_count_bit},
        {"all zero", 0, 0, 0, 0, 0, planes_bit | bit_count_bit},
    };
    // One buffer serves all the cases, since each of them rewrites all five tested fields.
    Bytes bytes = fixture::bitmap_bytes(fixture::filled_picture(1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::put_u32(bytes, off::biCompression, c.compression);
        fixture::put_u32(bytes, off::biWidth, c.width);
        fixture::put_u32(bytes, off::biHeight, c.height);
        fixture::put_u16(bytes, off::biPlanes, c.planes);
        fixture::put_u16(bytes, off::biBitCount, c.bit_count);
        EXPECT_EQ(validate_header(block_of(bytes)), c.expected);
    }
}

TEST(ValidateHeader, MessagesStandInTheOrderOfTheTests) {
    // Fatal, so that the indexing below cannot run past the end of a shorter table.
    ASSERT_EQ(header_tests.size(), 5u);
    EXPECT_EQ(header_tests[0].message, "Not an RGB Format .BMP!");
    EXPECT_EQ(header_tests[1].message, "Maximum Width of 800 pixels exceeded!");
    EXPECT_EQ(header_tests[2].message, "Maximum Height of 600 Rasters exceeded!");
    EXPECT_EQ(header_tests[3].message, "File Has More Than 1 Plane of Image Data!");
    EXPECT_EQ(header_tests[4].message, "File Must Be 8 Bits Per Pixel!");
    EXPECT_EQ(header_refused_line, "Not A Supported 256 Color .BMP!");
    EXPECT_EQ(header_exiting_line, "Exiting!");
}

// A file shorter than the block leaves the rest of the caller's zero fill,
// and validation reports what the zero fields fail.
TEST(ReadHeaderBlock, ShortFileReadsMissingBytesAsZero) {
    const Bytes whole = fixture::bitmap_bytes(fixture::filled_picture(3, 3));
    // Planes takes bytes 26 and 27, and bit count bytes 28 and 29. A length of 28 therefore
    // completes planes, and a length of 29 adds the low byte 8 of the bit count, which is enough
    // because the high byte reads as zero. Width, height and compression pass as zeros. The
    // longest case ends one byte short of the full block.
    struct Case {
        std::size_t length;
        HeaderFailures expected;
    } const cases[] = {
        {0, planes_bit | bit_count_bit},
        {10, planes_bit | bit_count_bit},
        {14, planes_bit | bit_count_bit},
        {26, planes_bit | bit_count_bit},
        {27, bit_count_bit},  // planes' low byte 1 is there, its high byte reads 0
        {28, bit_count_bit},
        {29, 0},
        {54, 0},
        {500, 0},
        {1077, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(whole.data(), 1, c.length, file);
        // Goes back to the start, and also provides the repositioning that C requires between
        // writing to a stream and reading from it.
        std::rewind(file);
        // The zeros expected past the end of the file come from this initialiser, so the block
        // must be cleared before the read.
        BmpHeaderBlock block{};
        read_header_block(file, block);
        std::fclose(file);

        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < sizeof block; ++i) {
            // The length is tested first, so whole is read only for bytes the file really had.
            // Counting the differences gives one failure per case instead of one per byte.
            if (bytes[i] != (i < c.length ? whole[i] : 0)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(validate_header(block), c.expected);
    }
}

TEST(HeaderBlock, FieldsLieAtTheirFileOffsets) {
    Bytes bytes = fixture::bitmap_bytes(fixture::filled_picture(3, 3));
    // The four bytes all differ, so a field read at a shifted offset or in the wrong byte order
    // gives another value.
    fixture::put_u32(bytes, off::biClrImportant, 0xA1B2C3D4);
    fixture::put_u32(bytes, off::biXPelsPerMeter, 0x01020304);
    const BmpHeaderBlock block = block_of(bytes);
    // The comparison macros take their arguments by reference, and a reference cannot be bound to
    // a packed member. Passing the field by value gives them an ordinary copy.
    const auto copy = [](auto field) { return field; };  // the fields are packed: compare copies
    EXPECT_EQ(block.file.bfType[0], 'B');
    EXPECT_EQ(block.file.bfType[1], 'M');
    EXPECT_EQ(copy(block.file.bfReserved1), 0x1234);
    EXPECT_EQ(copy(block.file.bfReserved2), 0x5678);
    EXPECT_EQ(copy(block.file.bfOffBits), 1078u);
    EXPECT_EQ(copy(block.info.bmiHeader.biSize), 40u);
    EXPECT_EQ(copy(block.info.bmiHeader.biWidth), 3);
    EXPECT_EQ(copy(block.info.bmiHeader.biHeight), 3);
    EXPECT_EQ(copy(block.info.bmiHeader.biXPelsPerMeter), 0x01020304);
    EXPECT_EQ(copy(block.info.bmiHeader.biClrImportant), 0xA1B2C3D4u);
}

TEST(HeaderBlock, WrittenBackByteForByte) {
    Bytes bytes = fixture::bitmap_bytes(fixture::filled_picture(5, 2));
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a dropped or
    // moved byte shows. The fields make no sense as a bitmap, and writing must still carry them
    // unchanged.
    for (std::size_t i = 0; i < fixture::header_size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const BmpHeaderBlock block = block_of(bytes);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The two bytes in front show that the block is written where the stream stands, without a
    // seek to the start.
    std::fputs("xy", file);  // written at the stream's position
    EXPECT_TRUE(write_header_block(file, block));
    std::rewind(file);
    // Room for one byte more than expected. If too much had been written, the count read back
    // would be one too high.
    Bytes back(2 + fixture::header_size + 1);
    back.resize(std::fread(back.data(), 1, back.size(), file));
    std::fclose(file);
    // Must hold before the comparison, which reads a whole header's length from back.
    ASSERT_EQ(back.size(), 2 + fixture::header_size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + fixture::header_size, back.begin() + 2));
}

TEST(RowStride, RaisesToMultipleOfFour) {
    // Widths already divisible by four stay as they are, such as 532. Others go up to the next
    // multiple: 5 gives 8 and 641 gives 644.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {532, 532}, {641, 644}, {800, 800},
    };
    for (const auto& [width, stride] : cases) EXPECT_EQ(row_stride(width), stride) << "width " << width;
}

// The final block from the sizes alone: the provisional header's other
// fields kept, the length and colour count as given.
TEST(FinalHeaderBlock, SizesPaletteAndCountOverTheProvisionalHeader) {
    // The provisional values are chosen to differ from the final ones where a field is replaced:
    // 5000 must become 1078, and 7 colours used must become 256. Type, reserved word, biSize and
    // resolution must come through unchanged.
    BmpHeaderBlock provisional{};
    provisional.file.bfType[0] = 'B';
    provisional.file.bfReserved1 = 0x1234;
    provisional.file.bfOffBits = 5000;
    provisional.info.bmiHeader.biSize = 124;
    provisional.info.bmiHeader.biXPelsPerMeter = 2835;
    provisional.info.bmiHeader.biClrUsed = 7;
    // Entry 3 is black in the palette passed in, so both this colour and its reserved byte must be
    // gone from the final block.
    provisional.info.bmiColors[3] = RGBQUAD{1, 2, 3, 99};
    std::array<RgbTriple, 256> palette{};
    palette[0] = RgbTriple{10, 20, 30};
    palette[255] = RgbTriple{1, 2, 3};

    // A width of 6 is stored as 8 bytes, so five rows take 40 and the file 1118. A width of 0
    // gives rows of no bytes and leaves the header's 1078.
    const std::uint64_t length = written_output_length(6, 5);
    EXPECT_EQ(length, 1078u + 8 * 5);
    EXPECT_EQ(written_output_length(0, 5), 1078u);
    // The 2 is the colour count. It must reach biClrImportant as given, without being recounted
    // from the palette.
    const BmpHeaderBlock block =
        final_header_block(provisional, palette, 6, 5, 2, static_cast<std::uint32_t>(length));
    // The fields are read back through their byte offsets, which checks the layout as it will
    // stand in the file.
    Bytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(fixture::u16_at(bytes, off::bfReserved1), 0x1234);
    EXPECT_EQ(fixture::u32_at(bytes, off::bfOffBits), 1078u);
    EXPECT_EQ(fixture::u32_at(bytes, off::bfSize), 1118u);
    EXPECT_EQ(fixture::u32_at(bytes, off::biSize), 124u);
    EXPECT_EQ(fixture::i32_at(bytes, off::biWidth), 6);
    EXPECT_EQ(fixture::i32_at(bytes, off::biHeight), 5);
    EXPECT_EQ(fixture::u32_at(bytes, off::biSizeImage), 40u);
    EXPECT_EQ(fixture::i32_at(bytes, off::biXPelsPerMeter), 2835);
    EXPECT_EQ(fixture::u32_at(bytes, off::biClrUsed), 256u);
    EXPECT_EQ(fixture::u32_at(bytes, off::biClrImportant), 2u);
    EXPECT_EQ(fixture::palette_entry(bytes, 0), (RgbTriple{10, 20, 30}));
    EXPECT_EQ(fixture::palette_entry(bytes, 3), (RgbTriple{0, 0, 0}));
    EXPECT_EQ(fixture::palette_reserved(bytes, 3), 0);
    EXPECT_EQ(fixture::palette_entry(bytes, 255), (RgbTriple{1, 2, 3}));
}

// A temporary directory removed at the end of each test.
class FinaliseTest : public ::testing::Test {
protected:
    // Returns a temporary. The c_str() pointers taken from it below last until the end of the full
    // expression, which is long enough for the call they are passed to.
    std::string path(const char* name) const { return (dir / name).string(); }
    fixture::TempDirectory dir;
};

TEST_F(FinaliseTest, RewritesHeaderAndKeepsCarriedFields) {
    fixture::Picture picture = fixture::filled_picture(6, 3);
    for (std::size_t i = 0; i < 256; ++i) {
        // None of the input's colours is black, so the black entries expected from 2 upwards
        // cannot have come from the input's table.
        picture.colours[i] =
            RgbTriple{0xF1, 0xF2, static_cast<std::uint8_t>(i)};  // unclaimed entries too
    }
    picture.colours[1] = RgbTriple{10, 20, 30};
    picture.colours[2] = RgbTriple{40, 50, 60};
    // Each half is a uniform 3 x 3 block, so the 3:2 engine makes four equal pixels of it and no
    // mixed colours arise.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) picture.at(c, r) = c < 3 ? 1 : 2;
    }
    Bytes input = fixture::bitmap_bytes(picture);
    input[0] = 'Q';  // not "BM": accepted and carried
    input[1] = 'Z';
    // Of these three changes biSize must survive, while the two colour counts must be replaced by
    // 256 and by the 2 colours really claimed.
    fixture::put_u32(input, off::biSize, 124);
    fixture::put_u32(input, off::biClrUsed, 7);
    fixture::put_u32(input, off::biClrImportant, 7);
    fixture::write_file(path("in.bmp"), input);

    const fixture::FileRun run =
        fixture::run_on_files(Engine::three_to_two, path("in.bmp").c_str(), path("out.bmp").c_str(), 0);
    // The result means something only when the header was accepted and the palette did not
    // overflow, so these two checks come first and are fatal.
    ASSERT_EQ(run.failures, 0);
    ASSERT_FALSE(run.overflow);
    EXPECT_EQ(run.result, FinaliseResult::done);

    const Bytes out = fixture::read_file(path("out.bmp"));
    // The 6 x 3 input becomes 4 x 2, and a width of 4 needs no padding: 1078 + 8 = 1086 bytes.
    ASSERT_EQ(out.size(), 1078u + 2 * 4);
    EXPECT_EQ(out[0], 'Q');
    EXPECT_EQ(out[1], 'Z');
    EXPECT_EQ(fixture::u32_at(out, off::bfSize), 1086u);
    EXPECT_EQ(fixture::u16_at(out, off::bfReserved1), 0x1234);
    EXPECT_EQ(fixture::u16_at(out, off::bfReserved2), 0x5678);
    EXPECT_EQ(fixture::u32_at(out, off::bfOffBits), 1078u);
    EXPECT_EQ(fixture::u32_at(out, off::biSize), 124u);
    EXPECT_EQ(fixture::i32_at(out, off::biWidth), 4);
    EXPECT_EQ(fixture::i32_at(out, off::biHeight), 2);
    EXPECT_EQ(fixture::u16_at(out, off::biPlanes), 1);
    EXPECT_EQ(fixture::u16_at(out, off::biBitCount), 8);
    EXPECT_EQ(fixture::u32_at(out, off::biCompression), 0u);
    EXPECT_EQ(fixture::u32_at(out, off::biSizeImage), 8u);
    EXPECT_EQ(fixture::i32_at(out, off::biXPelsPerMeter), 2835);
    EXPECT_EQ(fixture::i32_at(out, off::biYPelsPerMeter), 2834);
    EXPECT_EQ(fixture::u32_at(out, off::biClrUsed), 256u);
    EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), 2u);

    EXPECT_EQ(fixture::palette_entry(out, 0), (RgbTriple{10, 20, 30}));
    EXPECT_EQ(fixture::palette_entry(out, 1), (RgbTriple{40, 50, 60}));
    for (std::size_t i = 0; i < 256; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(fixture::palette_reserved(out, i), 0);
        // Entries 0 and 1 were claimed and are checked above. The reserved byte must be zero for
        // them too.
        if (i >= 2) {
            EXPECT_EQ(fixture::palette_entry(out, i), (RgbTriple{0, 0, 0}));
        }
    }
    // The indices are places in the output palette: input entry 1 was met first and became 0, and
    // entry 2 became 1.
    EXPECT_EQ(fixture::stored_row(out, 4, 0), (Bytes{0, 0, 1, 1}));
    EXPECT_EQ(fixture::stored_row(out, 4, 1), (Bytes{0, 0, 1, 1}));
}

TEST_F(FinaliseTest, OutputWithoutRowsIsTheHeaderAlone) {
    for (const auto engine : {Engine::three_to_two, Engine::two_to_one}) {
        SCOPED_TRACE(engine == Engine::three_to_two ? "3:2, height 2" : "2:1, height 1");
        // One row short of a full block for either engine, so no output row can be made. The width
        // is still reduced, from 6 to 4 or to 3.
        const int height = engine == Engine::three_to_two ? 2 : 1;
        fixture::write_file(path("in.bmp"),
                            fixture::bitmap_bytes(fixture::filled_picture(6, height, 9)));
        const fixture::FileRun run =
            fixture::run_on_files(engine, path("in.bmp").c_str(), path("out.bmp").c_str(), 0);
        // An output without rows is still finalised normally and does not count as a failure.
        EXPECT_EQ(run.result, FinaliseResult::done);
        const Bytes out = fixture::read_file(path("out.bmp"));
        ASSERT_EQ(out.size(), 1078u);
        EXPECT_EQ(fixture::u32_at(out, off::bfSize), 1078u);
        EXPECT_EQ(fixture::u32_at(out, off::biSizeImage), 0u);
        EXPECT_EQ(fixture::i32_at(out, off::biHeight), 0);
        EXPECT_EQ(fixture::i32_at(out, off::biWidth), engine == Engine::three_to_two ? 4 : 3);
        // No pixel was mapped, so no colour is claimed, yet biClrUsed still says 256 because the
        // full table is written.
        EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), 0u);
        EXPECT_EQ(fixture::u32_at(out, off::biClrUsed), 256u);
    }
}

TEST_F(FinaliseTest, LargestInputsGiveTheirFileLengths) {
    // For 3:2, 800 columns hold 266 whole blocks, which give 532 pixels and leave two columns
    // unused. 600 rows give 400, and 1078 + 532 * 400 = 213878. For 2:1 the output is 400 x 300.
    // Both widths are multiples of four, so the rows have no padding.
    struct Case {
        Engine engine;
        const char* name;
        std::size_t length;
        std::int32_t width, height;
    } const cases[] = {
        {Engine::three_to_two, "3:2", 213878, 532, 400},
        {Engine::two_to_one, "2:1", 1078 + 300 * 400, 400, 300},
    };
    fixture::Picture picture = fixture::filled_picture(800, 600, 3);
    picture.colours[3] = RgbTriple{1, 2, 3};
    // Written once for both engines. The output is opened with "wb", which empties the previous
    // case's file.
    fixture::write_file(path("in.bmp"), fixture::bitmap_bytes(picture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixture::FileRun run =
            fixture::run_on_files(c.engine, path("in.bmp").c_str(), path("out.bmp").c_str(), 0);
        EXPECT_EQ(run.result, FinaliseResult::done);
        const Bytes out = fixture::read_file(path("out.bmp"));
        EXPECT_EQ(out.size(), c.length);
        EXPECT_EQ(fixture::u32_at(out, off::bfSize), c.length);
        EXPECT_EQ(fixture::u32_at(out, off::biSizeImage), c.length - 1078);
        EXPECT_EQ(fixture::i32_at(out, off::biWidth), c.width);
        EXPECT_EQ(fixture::i32_at(out, off::biHeight), c.height);
        // The picture is uniform, so one palette entry serves it all.
        EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), 1u);
    }
}

// Rows are taken from bfOffBits, the colour table always from offset 54 as
// 256 entries, and the output's rows start at 1078.
TEST_F(FinaliseTest, RowsReadFromBfOffBitsWrittenFrom1078) {
    // With 16 entries the rows start at 118, inside the area read as the 256-entry table. They
    // overlay entries 16 onwards and leave entries 1 and 2, the ones used here, intact. That file
    // is 142 bytes long, shorter than the header block itself.
    struct Case {
        const char* name;
        std::uint32_t off_bits;
    } const cases[] = {{"extra bytes before the rows", 1500}, {"16-entry colour table", 54 + 16 * 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Picture picture = fixture::filled_picture(6, 3, 1);
        picture.off_bits = c.off_bits;
        picture.colours[1] = RgbTriple{200, 100, 50};
        // Gives the right half entry 2, so the rows hold two uniform blocks. Rows fetched from the
        // wrong offset would not yield the 0 0 1 1 pattern checked below.
        for (int r = 0; r < 3; ++r) {
            for (int col = 3; col < 6; ++col) picture.at(col, r) = 2;
        }
        picture.colours[2] = RgbTriple{7, 8, 9};
        const Bytes input = fixture::bitmap_bytes(picture);
        // Confirms that the fixture placed three rows of stride 8 directly after the chosen
        // offset, before the engine's reading of them is judged.
        ASSERT_EQ(input.size(), c.off_bits + 3 * 8);
        fixture::write_file(path("in.bmp"), input);
        const fixture::FileRun run = fixture::run_on_files(Engine::three_to_two, path("in.bmp").c_str(),
                                                           path("out.bmp").c_str(), 0);
        EXPECT_EQ(run.result, FinaliseResult::done);
        const Bytes out = fixture::read_file(path("out.bmp"));
        ASSERT_EQ(out.size(), 1078u + 2 * 4);
        // The input's own offset, 1500 or 118, must not be carried into the output.
        EXPECT_EQ(fixture::u32_at(out, off::bfOffBits), 1078u);
        EXPECT_EQ(fixture::stored_row(out, 4, 0), (Bytes{0, 0, 1, 1}));
        EXPECT_EQ(fixture::stored_row(out, 4, 1), (Bytes{0, 0, 1, 1}));
        EXPECT_EQ(fixture::palette_entry(out, 0), (RgbTriple{200, 100, 50}));
        EXPECT_EQ(fixture::palette_entry(out, 1), (RgbTriple{7, 8, 9}));
        EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), 2u);
    }
}

TEST_F(FinaliseTest, OutputThatCannotBeReopenedIsReportedAndNotCreated) {
    BmpHeaderBlock block{};
    const std::array<RgbTriple, 256> palette{};
    // Here the directory itself is missing.
    EXPECT_EQ(finalise_output(path("gone/out.bmp").c_str(), block, palette, 2, 2, 1),
              FinaliseResult::cannot_reopen);
    // Here the directory exists and only the file is missing, so an open mode that creates files
    // would succeed and leave an empty one behind. The check below rules that out.
    EXPECT_EQ(finalise_output(path("never-written.bmp").c_str(), block, palette, 2, 2, 1),
              FinaliseResult::cannot_reopen);
    EXPECT_FALSE(std::filesystem::exists(path("never-written.bmp")));
}

TEST_F(FinaliseTest, FailedHeaderRewriteIsReported) {
    BmpHeaderBlock block{};
    const std::array<RgbTriple, 256> palette{};
    // On Linux this device can be opened, but writing to it fails for lack of space. With a
    // buffered stream the error may appear only at a flush or at the close, so those results count
    // as well.
    EXPECT_EQ(finalise_output("/dev/full", block, palette, 2, 2, 1), FinaliseResult::write_failed);
}

}  // namespace
