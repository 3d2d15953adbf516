// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the checks the fuzz targets apply: real runs of both engines pass
// them, and each kind of damage to a run's output or state is caught as the
// rule it breaks.
#include "check_reduction.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engines.h"
#include "row_source.h"

using namespace glomph;

namespace {

// These two globals hold the announcements of the latest run. reduce() resets them before each run
// and copies them into its Reduced afterwards, so only one run may be in progress at a time.
std::uint32_t rows_announced = 0;
bool announcements_in_order = true;

// The count starts at 0, so the first number must be 1 and each later one must be the previous
// plus one; a repeat fails too. Numbers 1, 3, 4 clear the flag at 3, and the 4 does not set it
// again, although the count ends at 4.
void count_announcement(void*, std::uint32_t row_number) {
    if (row_number != rows_announced + 1) announcements_in_order = false;
    rows_announced = row_number;
}

// An accepted 8-bit picture: its header block and its stored rows.
struct Picture {
    BmpHeaderBlock header{};
    std::vector<std::uint8_t> rows;    // stored rows, input_stride bytes each
    std::vector<std::uint8_t> pixels;  // the same without fill, input_width bytes each
};

// The height must not be negative, because it is cast to an unsigned size. The pixel function is
// called twice for each position, once for the padded rows and once for the unpadded copy, so it
// must give the same answer for the same row and column.
Picture make_picture(std::int32_t width, std::int32_t height,
                     const std::function<std::uint8_t(std::int32_t row, std::int32_t column)>& pixel,
                     const std::function<RGBQUAD(std::uint32_t index)>& colour) {
    Picture picture;
    picture.header.file.bfType[0] = 'B';
    picture.header.file.bfType[1] = 'M';
    picture.header.file.bfOffBits = header_block_size;
    BITMAPINFOHEADER& info = picture.header.info.bmiHeader;
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 8;
    for (std::uint32_t i = 0; i < 256; ++i) picture.header.info.bmiColors[i] = colour(i);
    const std::uint16_t stride = row_stride(static_cast<std::uint16_t>(width));
    // Filling with 0 first leaves the bytes after each row's pixels at 0. A width of 5 has a
    // stride of 8, so the loop below leaves three fill bytes in each row.
    picture.rows.assign(std::size_t{stride} * static_cast<std::size_t>(height), 0);
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            picture.rows[std::size_t(r) * stride + c] = pixel(r, c);
            picture.pixels.push_back(pixel(r, c));
        }
    }
    return picture;
}

// What one pass of an engine left: the pieces of a ReductionRun.
struct Reduced {
    Engine engine;
    BmpHeaderBlock header;
    ReductionState state;
    std::vector<std::uint8_t> output;
    std::uint32_t rows_announced;
    bool announcements_in_order;
    // Holds Picture::pixels, not Picture::rows, because ReductionRun wants input_width bytes a row
    // with no fill.
    std::vector<std::uint8_t> stored_rows;

    // The result refers to this object's header, state and vectors, so this object must outlive
    // it, and run() must be called again after a vector changes size. Inside this method
    // rows_announced and announcements_in_order are the members, not the globals of the same
    // names.
    ReductionRun run() const {
        return ReductionRun{engine,     header, state, output, rows_announced, announcements_in_order,
                            stored_rows};
    }
};

// Header and pixels are copied into the result, so a temporary Picture may be passed. The
// picture's padded rows are only pointed to, and only until the call returns.
Reduced reduce(const Picture& picture, Engine engine, std::int16_t clip_shift) {
    static ReductionWork work;
    // Sized for the largest output, 1078 + 400 x 532 = 213878 bytes, and shared by all runs, so
    // bytes of an earlier, longer run can remain behind the end of the current one.
    static std::vector<std::uint8_t> buffer(largest_output);
    Reduced reduced{engine, picture.header, {}, {}, 0, true, picture.pixels};
    rows_announced = 0;
    announcements_in_order = true;

    std::FILE* output = fmemopen(buffer.data(), buffer.size(), "w+b");
    EXPECT_NE(output, nullptr);
    const auto input_width = static_cast<std::uint16_t>(picture.header.info.bmiHeader.biWidth);
    RowSource source = memory_row_source(picture.rows.data(),
                                         static_cast<std::uint32_t>(picture.rows.size()), input_width);
    const ReductionReport report = run_reduction(
        {engine, picture.header, source, output, clip_shift, {nullptr, count_announcement, nullptr}},
        reduced.state, work);
    EXPECT_FALSE(report.writes_failed);
    std::fflush(output);
    // The stream position is taken as the output length, so the run must leave the stream at the
    // end of what it wrote.
    const long length = std::ftell(output);
    std::fclose(output);
    // Copied only after fclose, when everything written has reached the buffer, and cut at the
    // length so that nothing from an earlier run comes along.
    reduced.output.assign(buffer.begin(), buffer.begin() + length);
    reduced.rows_announced = rows_announced;
    reduced.announcements_in_order = announcements_in_order;
    return reduced;
}

RGBQUAD primaries(std::uint32_t index) {
    // RGBQUAD stores blue first, so these are black, red, green and blue.
    constexpr RGBQUAD colours[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    return colours[index % 4];
}

// 5 x 6: output 2 x 4 (3:2) with two fill bytes a row, or 2 x 3 (2:1).
Picture small_picture() {
    return make_picture(
        5, 6, [](std::int32_t r, std::int32_t c) { return std::uint8_t((r * 5 + c) % 4); }, primaries);
}

// 800 x 6 with 256 distinct colours: the first triple overflows the palette.
Picture overflowing_picture() {
    return make_picture(
        800, 6,
        [](std::int32_t r, std::int32_t c) {
            // The product wraps at 32 bits and its top byte becomes the index, which scatters
            // neighbouring columns over the colour table: columns 0, 1 and 2 of row 0 give 0, 158
            // and 60.
            return std::uint8_t((std::uint32_t(c) * 2654435761u ^ std::uint32_t(r) * 40503u) >> 24);
        },
        [](std::uint32_t i) {
            // Red equals the index, so no two entries are alike even though the blue value wraps
            // at 256.
            return RGBQUAD{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i), 0};
        });
}

std::uint32_t entries_in_use(const Reduced& reduced) { return count_output_colours(reduced.state); }

TEST(CheckReduction, RealRunsOfBothEnginesPass) {
    const Picture picture = small_picture();
    for (const Engine engine : {Engine::three_to_two, Engine::two_to_one}) {
        for (const std::int16_t shift :
             {std::int16_t{0}, std::int16_t{4}, std::int16_t{-3}, std::int16_t{9}}) {
            SCOPED_TRACE(testing::Message() << "engine " << int(engine) << " shift " << shift);
            const Reduced reduced = reduce(picture, engine, shift);
            EXPECT_EQ(check_reduction(reduced.run()), Broken::nothing)
                << broken_name(check_reduction(reduced.run()));
        }
    }
}

TEST(CheckReduction, AnOverflowedRunPasses) {
    for (const Engine engine : {Engine::three_to_two, Engine::two_to_one}) {
        const Reduced reduced = reduce(overflowing_picture(), engine, 0);
        // Without a real overflow the next check would only repeat the ordinary case.
        ASSERT_NE(reduced.state.palette_overflow, 0);
        EXPECT_EQ(check_reduction(reduced.run()), Broken::nothing)
            << broken_name(check_reduction(reduced.run()));
    }
}

struct Damage {
    const char* name;
    Engine engine;
    bool overflowing;
    std::function<void(Reduced&)> damage;
    // The first rule reported, since one damage can break several. Setting counts[255] also spoils
    // the usage counts, yet palette_prefix is expected. Changing the order of the checks can
    // change these values.
    Broken expected;
};

// In the 3:2 output of the small picture the first row is four bytes: pixels at 1078 and 1079,
// fill bytes at 1080 and 1081. The damages below use these offsets.
constexpr std::size_t first_row_at = header_block_size;

// Each entry must leave the rules checked before its expected one intact. The index written for a
// free entry is the number of entries in use, because n entries occupy 0 to n-1. Clearing the flag
// of a stopped run makes the rules expect the full height, so the short output fails on its
// length.
const Damage damages[] = {
    {"header byte changed in the output", Engine::three_to_two, false,
     [](Reduced& r) { r.output[10] ^= 1; }, Broken::provisional_header},
    {"last byte missing", Engine::three_to_two, false, [](Reduced& r) { r.output.pop_back(); },
     Broken::output_length},
    {"one row too many", Engine::two_to_one, false,
     [](Reduced& r) { r.output.insert(r.output.end(), 4, 0); }, Broken::output_length},
    {"output shorter than a header block", Engine::two_to_one, false,
     [](Reduced& r) { r.output.resize(100); }, Broken::output_length},
    {"overflow flag lost after an early stop", Engine::three_to_two, true,
     [](Reduced& r) { r.state.palette_overflow = 0; }, Broken::output_length},
    {"one row not announced", Engine::three_to_two, false, [](Reduced& r) { --r.rows_announced; },
     Broken::row_announcements},
    {"rows announced out of order", Engine::two_to_one, false,
     [](Reduced& r) { r.announcements_in_order = false; }, Broken::row_announcements},
    {"overflow raised with entries free", Engine::three_to_two, false,
     [](Reduced& r) { r.state.palette_overflow = 1; }, Broken::palette_overflow},
    {"free entry not black", Engine::three_to_two, false,
     [](Reduced& r) {
         // Entry 200 is free, as the 2 x 4 output has only eight pixels to name entries. The value
         // 16 has its low four bits clear.
         r.state.output_palette.colours[200] = RgbTriple{16, 0, 0};
     },
     Broken::palette_prefix},
    {"entry in use after a free one", Engine::two_to_one, false,
     [](Reduced& r) { r.state.output_palette.counts[255] = 1; }, Broken::palette_prefix},
    {"two entries with one colour", Engine::three_to_two, false,
     [](Reduced& r) { r.state.output_palette.colours[1] = r.state.output_palette.colours[0]; },
     Broken::palette_repeats},
    {"entry keeps a clipped bit", Engine::three_to_two, false,
     [](Reduced& r) { r.state.output_palette.colours[0].green |= 1; }, Broken::palette_unclipped},
    {"pixel names a free entry", Engine::three_to_two, false,
     [](Reduced& r) { r.output[first_row_at + 1] = static_cast<std::uint8_t>(entries_in_use(r)); },
     Broken::index_beyond_palette},
    {"fill byte not 0", Engine::three_to_two, false, [](Reduced& r) { r.output[first_row_at + 3] = 1; },
     Broken::fill_bytes},
    {"first pixel not index 0", Engine::three_to_two, false,
     [](Reduced& r) { r.output[first_row_at] = 1; }, Broken::first_fit_order},
    {"count one too high", Engine::two_to_one, false,
     [](Reduced& r) { ++r.state.output_palette.counts[0]; }, Broken::usage_counts},
    {"pixel names another entry in use", Engine::three_to_two, false,
     [](Reduced& r) { r.output[first_row_at + 1] = r.output[first_row_at + 1] == 0 ? 1 : 0; },
     Broken::usage_counts},
    {"entry holds another colour", Engine::two_to_one, false,
     [](Reduced& r) {
         // The low four bits of each byte are 0, so the clip rule for shift 4 still holds, and no
         // other entry in use has this colour. Only working out the pixels again from the input
         // shows the damage.
         r.state.output_palette.colours[0] = RgbTriple{0x50, 0x60, 0x70};
     },
     Broken::pixel_colours},
    {"input pixel not the one reduced", Engine::three_to_two, false,
     [](Reduced& r) { r.stored_rows[0] = r.stored_rows[0] == 3 ? 1 : 3; }, Broken::pixel_colours},
    {"histogram one too high", Engine::three_to_two, false,
     [](Reduced& r) { ++r.state.InputHistogram[3]; }, Broken::input_histogram},
    {"histogram of an overflowed run one too low", Engine::two_to_one, true,
     [](Reduced& r) { --r.state.InputHistogram[0]; }, Broken::input_histogram},
};

TEST(CheckReduction, EachDamageIsCaughtAsTheRuleItBreaks) {
    const Picture small = small_picture();
    const Picture overflowing = overflowing_picture();
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Every damage gets a fresh run, because it changes the Reduced in place. The small
        // picture needs shift 4 so that the lowest green bit is one that clipping clears; shift 0
        // keeps the other picture's colours apart so that the palette fills up.
        Reduced reduced =
            damage.overflowing ? reduce(overflowing, damage.engine, 0) : reduce(small, damage.engine, 4);
        ASSERT_EQ(reduced.state.palette_overflow != 0, damage.overflowing);
        // Some damages write index 1 or copy entry 0 over entry 1, which breaks the expected rule
        // only if both entries are in use.
        ASSERT_GE(entries_in_use(reduced), 2u);
        // Shows that whatever is found afterwards comes from the damage alone.
        ASSERT_EQ(check_reduction(reduced.run()), Broken::nothing);
        damage.damage(reduced);
        const Broken found = check_reduction(reduced.run());
        EXPECT_EQ(found, damage.expected) << "found: " << broken_name(found);
    }
}

// The output of a run as finalise_output leaves it on disk, read back.
std::vector<std::uint8_t> finalise(const Reduced& reduced) {
    // The process id keeps test processes running side by side from using the same file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("check_finalised_" + std::to_string(getpid()) + ".bmp");
    {
        // The inner scope closes the file, and so flushes it, before finalise_output opens it by
        // path.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(reduced.output.data()),
                   static_cast<std::streamsize>(reduced.output.size()));
    }
    // A copy is passed so that reduced.header stays the input's header, which run() hands to
    // check_finalised later.
    BmpHeaderBlock block = reduced.header;
    const BITMAPINFOHEADER& info = reduced.header.info.bmiHeader;
    const EngineSizes sizes = engine_sizes(reduced.engine, info.biWidth, info.biHeight);
    EXPECT_EQ(
        finalise_output(path.c_str(), block, reduced.state.output_palette.colours, sizes.output_width,
                        sizes.output_height, count_output_colours(reduced.state)),
        FinaliseResult::done);
    std::ifstream file(path, std::ios::binary);
    // The iterators cannot convert to bytes, so the braces select the range constructor and read
    // the whole file.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

TEST(CheckFinalised, AFinalisedRunPassesAndEachWrongByteIsCaught) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&, const Reduced&)> damage;
    };
    // The offsets follow the BMP layout: bfSize at 2, bfOffBits at 10, biWidth at 18,
    // biClrImportant at 50 and the colour table at 54, with 256 entries of four bytes. Copying
    // from r.output brings back the input's values, because the output still begins with the
    // provisional header.
    const Case cases[] = {
        {"bfSize one too high", [](auto& f, const Reduced&) { ++f[2]; }},
        {"bfOffBits 54",
         [](auto& f, const Reduced&) {
             // 1078 is 4 x 256 + 54, so the low byte is 54 already and clearing the next byte is
             // what changes the value.
             f[10] = 54;
             f[11] = 0;
         }},
        {"biWidth left as the input's",
         [](auto& f, const Reduced& r) { std::memcpy(&f[18], &r.output[18], 4); }},
        {"biClrImportant one too high", [](auto& f, const Reduced&) { ++f[50]; }},
        {"a colour table entry's reserved byte set", [](auto& f, const Reduced&) { f[54 + 3] = 1; }},
        {"the colour table left as the input's",
         [](auto& f, const Reduced& r) { std::memcpy(&f[54], &r.output[54], 1024); }},
        {"a row byte changed", [](auto& f, const Reduced&) { f[first_row_at] ^= 1; }},
        {"the last byte lost", [](auto& f, const Reduced&) { f.pop_back(); }},
    };
    for (const Engine engine : {Engine::three_to_two, Engine::two_to_one}) {
        SCOPED_TRACE(testing::Message() << "engine " << int(engine));
        const Reduced reduced = reduce(small_picture(), engine, 4);
        const std::vector<std::uint8_t> finalised = finalise(reduced);
        ASSERT_EQ(check_finalised(reduced.run(), finalised), Broken::nothing);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::uint8_t> damaged = finalised;
            c.damage(damaged, reduced);
            // A damage that happened to write the bytes already there would test nothing, so this
            // fails first.
            ASSERT_NE(damaged, finalised);
            EXPECT_EQ(check_finalised(reduced.run(), damaged), Broken::finalised_file);
        }
    }
}

TEST(CheckHeaderRead, BlockMustBeTheFilePrefixThenZeros) {
    BmpHeaderBlock block{};
    // Access through a byte pointer lets the test set positions anywhere in the block, whatever
    // field they belong to.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&block);
    bytes[0] = 'B';
    bytes[1] = 'M';
    const std::vector<std::uint8_t> file{'B', 'M'};
    EXPECT_EQ(check_header_read(block, file), Broken::nothing);

    const std::vector<std::uint8_t> other_file{'B', 'N'};
    EXPECT_EQ(check_header_read(block, other_file), Broken::header_read);

    bytes[500] = 1;  // the file ends at byte 2
    EXPECT_EQ(check_header_read(block, file), Broken::header_read);

    // The file is longer than the block, so only its first 1078 bytes may be compared.
    std::vector<std::uint8_t> long_file(2000, 7);
    std::memset(bytes, 7, header_block_size);
    EXPECT_EQ(check_header_read(block, long_file), Broken::nothing);
}

TEST(CheckHeaderTests, FailuresMustBeExactlyTheTestsTheBlockFails) {
    struct Case {
        const char* name;
        std::uint32_t compression;
        std::int32_t width;
        std::int32_t height;
        std::uint16_t planes;
        std::uint16_t bit_count;
        // One bit for each failed test, from bit 0 up: compression, width, height, planes, bit
        // count. A compressed 4-bit header fails the first and the last, giving 0b10001.
        HeaderFailures failures;
    };
    // The width 0x10000 has 0 in its low sixteen bits, so a test on a width already narrowed to 16
    // bits would wrongly accept it.
    const Case cases[] = {
        {"accepted at the limits", 0, 800, 600, 1, 8, 0},
        {"accepted empty", 0, 0, 0, 1, 8, 0},
        {"width above 800", 0, 801, 1, 1, 8, 0b00010},
        {"width with upper bits", 0, 0x10000, 1, 1, 8, 0b00010},
        {"negative height", 0, 1, -1, 1, 8, 0b00100},
        {"compressed 4-bit", 1, 1, 1, 1, 4, 0b10001},
        {"all zero", 0, 0, 0, 0, 0, 0b11000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The remaining fields stay 0, including bfType, and the first two cases still expect no
        // failures: the file signature is not one of the five tests.
        BmpHeaderBlock block{};
        block.info.bmiHeader.biCompression = c.compression;
        block.info.bmiHeader.biWidth = c.width;
        block.info.bmiHeader.biHeight = c.height;
        block.info.bmiHeader.biPlanes = c.planes;
        block.info.bmiHeader.biBitCount = c.bit_count;
        EXPECT_EQ(check_header_tests(block, c.failures), Broken::nothing);
        // Flipping one bit either hides a real failure or adds a false one. For 0b00010, flipping
        // bit 1 gives 0 and flipping bit 0 gives 0b00011, and both must be refused.
        for (unsigned bit = 0; bit < 5; ++bit) {
            EXPECT_EQ(check_header_tests(block, static_cast<HeaderFailures>(c.failures ^ (1u << bit))),
                      Broken::header_tests);
        }
    }
}

}  // namespace
