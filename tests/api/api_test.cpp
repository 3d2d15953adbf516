// SPDX-License-Identifier: GPL-3.0-or-later
// libglomph through its installed headers and shared library: every way in
// and out gives the glomph program's bytes, and every misuse of the C API
// is answered with its status and message (the sanitizer build checks that
// none of them leaks).
#include <glomph/glomph.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <glomph/glomph.hpp>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "program_run.h"
#include "task_threads.h"

// From c_caller.c: calls made from C with any int for an enum.
extern "C" glomph_status reduce_pixels_from_c(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                              std::size_t stride, int layout, glomph_picture** picture,
                                              glomph_error* error);
// Taking the format as an int lets WritingFailuresAreAnswered pass 5, which must be refused with a
// message instead of being trusted to be one of the enum's values.
extern "C" glomph_status encode_from_c(const glomph_picture* picture, int format, std::uint8_t** bytes,
                                       std::size_t* size, glomph_error* error);

namespace {

using Bytes = std::vector<std::uint8_t>;
using cli_test::run_program;
using fixture::TempDirectory;

using fixture::read_file;
using fixture::write_file;

// glomph's output for `input` with the words, as bytes.
Bytes program_output(const TempDirectory& dir, const std::string& input, std::vector<std::string> words) {
    // The output suffix follows the format word in the list, and without --bmp a PNG is taken for
    // granted. The list came by value, so the words added below do not reach the caller's copy.
    const bool bmp = std::find(words.begin(), words.end(), "--bmp") != words.end();
    const std::string out = bmp ? "program-out.bmp" : "program-out.png";
    // Each call in one directory writes to the same two names, so --force goes with the words to
    // let a later run replace the output of an earlier one.
    words.insert(words.end(), {"--force", "-o", out, input});
    const cli_test::ProgramRun run = run_program(GLOMPH_PROGRAM, words, dir.path());
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns bytes. After a failed run the read below still happens, with the
    // program's own error text already reported.
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file(dir / out);
}

// A 24-bit bottom-up bitmap of the rows (red, green, blue, top row first).
Bytes rgb_bmp(std::uint32_t width, std::uint32_t height, const Bytes& rgb) {
    // Bitmap rows are filled up to a multiple of 4 bytes. A width of 61 takes 183 bytes, and (183
    // + 3) / 4 * 4 gives 184.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    // 54 bytes are the file header of 14 and the info header of 40, with no palette after them at
    // 24 bits. Filling with zeros also settles the header fields not set below (no compression
    // among them) and the padding at the end of each row.
    Bytes bmp(54 + std::size_t{stride} * height, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) { fixture::put_u32(bmp, at, value); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    // Where the rows begin, counted from the start of the file, then the info header's own size,
    // then the picture's size. The tests that damage a bitmap rely on these offsets: width at 18,
    // bits a pixel at 28.
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height says that the rows are stored from the bottom up, so it must agree with
    // the row order used in the loop below.
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* from = &rgb[(std::size_t{y} * width + x) * 3];
            // Row y lands at height - 1 - y: of 45 rows the top one goes to place 44, the last in
            // the file. The std::size_t braces make the product one of std::size_t rather than of
            // 32 bits.
            std::uint8_t* to = &bmp[54 + std::size_t{height - 1 - y} * stride + x * 3];
            // Bitmaps hold blue first, so the first and third guns change places.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    return bmp;
}

// Pixels with flat areas, edges and a gradient, more colours than 256.
Bytes test_rgb(std::uint32_t width, std::uint32_t height) {
    Bytes rgb(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
            // Blocks of 3 x 5 pixels, one in seven of them dark, running in diagonals: in the top
            // rows x = 0 to 2 and then 21 to 23 are dark. A 2 x 2 picture lies wholly inside the
            // first block and so has one single colour.
            const bool text = (x / 3 + y / 5) % 7 == 0;
            // x stays below width, so the quotient stays below 255 and the cast loses nothing: at
            // x = 60 of 61 it is 15300 / 61 = 250. The blue below runs from 150 to 213 and fits as
            // well.
            p[0] = text ? 20 : static_cast<std::uint8_t>(x * 255 / width);
            p[1] = text ? 20 : static_cast<std::uint8_t>(y * 255 / height);
            p[2] = text ? 40 : static_cast<std::uint8_t>((x + y) % 64 + 150);
        }
    }
    return rgb;
}

// The context of read_in_pieces: the position lives here between calls, so each reduction needs a
// fresh one. The bytes are borrowed and must outlive the reading.
struct ReadState {
    const Bytes* bytes;
    std::size_t at = 0;
    // Tested at the start of a call, so the bytes given may pass it by up to 6: with 10 here the
    // calls give 7, 7 and then -1. The default is never reached, and 0 fails the first call.
    std::size_t fail_at = SIZE_MAX;  // -1 once this many bytes were given
};

// Gives the least of what was asked, 7 bytes and what is left, so a reader that expects full
// buffers would be found out. A file of 20 bytes comes as 7, 7, 6 and then 0, which says that the
// end is reached; -1 says that reading failed.
std::ptrdiff_t read_in_pieces(void* context, void* buffer, std::size_t size) {
    auto& state = *static_cast<ReadState*>(context);
    if (state.at >= state.fail_at) return -1;
    const std::size_t given = std::min({size, std::size_t{7}, state.bytes->size() - state.at});
    std::memcpy(buffer, state.bytes->data() + state.at, given);
    state.at += given;
    return static_cast<std::ptrdiff_t>(given);
}

// The context must be a Bytes, which grows by each piece in the order given. Returning 0 tells the
// library to go on, where refuse_bytes returns 1 to stop it.
int append_bytes(void* context, const void* bytes, std::size_t size) {
    auto& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    return 0;
}

int refuse_bytes(void*, const void*, std::size_t) { return 1; }

// A read function that, at its first call, reduces in the workspace that
// its own call is using, and keeps what that nested call answered.
struct NestedRead {
    // State for the outer call's own bytes. The nested call reads the same bytes from memory and
    // does not move this position, so the outer reduction still gets its input whole.
    ReadState outer;
    // Borrowed: whoever builds the NestedRead makes the workspace and frees it after the outer
    // call.
    glomph_workspace* workspace;
    bool tried = false;
    glomph_status status = GLOMPH_OK;
    glomph_error error{};
};

std::ptrdiff_t read_and_reduce_again(void* context, void* buffer, std::size_t size) {
    auto& nested = *static_cast<NestedRead*>(context);
    if (!nested.tried) {
        // Set at the first read, when the outer call has already taken the workspace, so the
        // nested attempt is made once and later reads only pass bytes on.
        nested.tried = true;
        glomph_picture* picture = nullptr;
        nested.status = glomph_workspace_reduce_memory(nested.workspace, nested.outer.bytes->data(),
                                                       nested.outer.bytes->size(), nullptr, &picture, &nested.error);
        // Null is accepted here, so this holds both when the nested call is refused and when it
        // wrongly gives a picture.
        glomph_free_picture(picture);
    }
    return read_in_pieces(&nested.outer, buffer, size);
}

// Every way in (memory, callback in pieces of 7 bytes, stream) and out
// (buffer, callback) gives the program's bytes, for each option.
struct ProgramCase {
    const char* name;
    // The words must ask for the same thing as set does below, since one feeds the program and the
    // other the library. The format word is not among them: the test adds it for each format.
    std::vector<std::string> words;
    void (*set)(glomph_options&);
};

// For each input, option set and format the program is run once for the expected bytes, then four
// pictures are made by four ways in, and each is taken out twice, by buffer and by callback. That
// makes eight comparisons against one program run.
TEST(LibraryOutputs, EqualTheProgramsForEveryWayInAndOut) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    // The PNG input is made by the program from the sample bitmap at half size, so the sample is
    // the one picture needed from outside.
    ASSERT_TRUE(write_file(dir / "shot.png", program_output(dir, "shot.bmp", {"--png", "--half"})));
    // The library's option for automatic shift is the number -2, which lies outside the 0 to 8 of
    // fixed shifts. The lambdas change only the fields they name, so everything else stays as
    // glomph_options_init left it.
    const ProgramCase cases[] = {
        {"defaults", {}, [](glomph_options&) {}},
        {"half", {"--half"}, [](glomph_options& o) { o.scale_numerator = 2, o.scale_denominator = 1; }},
        {"colours 16 dithered", {"--colours", "16", "--dither"}, [](glomph_options& o) { o.colours = 16, o.dither = GLOMPH_DITHER_FULL; }},
        {"shift 5", {"--shift", "5"}, [](glomph_options& o) { o.shift = 5; }},
        {"shift auto", {"--shift", "auto"}, [](glomph_options& o) { o.shift = -2; }},
        {"strip", {"--strip"}, [](glomph_options& o) { o.strip = 1; }},
        {"effort 1", {"--effort", "1"}, [](glomph_options& o) { o.effort = 1; }},
        {"effort 3", {"--effort", "3"}, [](glomph_options& o) { o.effort = 3; }},
    };
    // Held by a unique_ptr with the C API's own free function, so that it is given back also when
    // an ASSERT leaves the test early.
    const std::unique_ptr<glomph_workspace, void (*)(glomph_workspace*)> workspace(glomph_workspace_new(),
                                                                                  glomph_workspace_free);
    ASSERT_NE(workspace, nullptr);
    for (const char* input : {"shot.bmp", "shot.png"}) {
        const Bytes file = read_file(dir / input);
        for (const ProgramCase& c : cases) {
            for (const glomph_format format : {GLOMPH_PNG, GLOMPH_BMP}) {
                SCOPED_TRACE(std::string(input) + ", " + c.name + (format == GLOMPH_PNG ? ", PNG" : ", BMP"));
                // A copy, since the cases are used again for the other format and must not gather
                // format words.
                std::vector<std::string> words = c.words;
                words.push_back(format == GLOMPH_PNG ? "--png" : "--bmp");
                const Bytes expected = program_output(dir, input, words);
                ASSERT_FALSE(expected.empty());
                glomph_options options;
                // This must come before set, which fills in only some of the fields; the rest
                // would be indeterminate.
                glomph_options_init(&options);
                c.set(options);

                // Places 0 to 3 are memory, callback, stream and workspace. The order does not
                // matter to the checks, which treat all four alike.
                glomph_picture* pictures[4] = {};
                glomph_error error;
                ASSERT_EQ(glomph_reduce_memory(file.data(), file.size(), &options, &pictures[0], &error), GLOMPH_OK)
                    << error.message;
                // The workspace goes through every case, its areas kept from the last.
                ASSERT_EQ(glomph_workspace_reduce_memory(workspace.get(), file.data(), file.size(), &options,
                                                         &pictures[3], &error),
                          GLOMPH_OK)
                    << error.message;
                // Made anew for each reduction because reading moves its position to the end of
                // the file.
                ReadState state{&file};
                ASSERT_EQ(glomph_reduce_callback(read_in_pieces, &state, &options, &pictures[1], &error), GLOMPH_OK)
                    << error.message;
                std::FILE* stream = std::fopen((dir / input).c_str(), "rb");
                ASSERT_NE(stream, nullptr);
                ASSERT_EQ(glomph_reduce_stream(stream, &options, &pictures[2], &error), GLOMPH_OK) << error.message;
                // Still open.
                EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
                // Reading a byte shows that the stream is still usable as well as open. fgetc
                // gives it as an int from 0 to 255, which compares directly with the unsigned byte
                // of the file.
                EXPECT_EQ(std::fgetc(stream), file[0]);
                std::fclose(stream);

                for (glomph_picture* picture : pictures) {
                    std::uint8_t* bytes = nullptr;
                    std::size_t size = 0;
                    ASSERT_EQ(glomph_encode(picture, format, &bytes, &size, &error), GLOMPH_OK) << error.message;
                    // The buffer is copied for the comparison and belongs to the caller until it
                    // goes back through glomph_free_bytes.
                    EXPECT_EQ(Bytes(bytes, bytes + size), expected);
                    glomph_free_bytes(bytes);
                    Bytes written;
                    ASSERT_EQ(glomph_write(picture, format, append_bytes, &written, &error), GLOMPH_OK);
                    EXPECT_EQ(written, expected);
                    // Freed only after both ways out: encoding leaves the picture as it was, so
                    // the callback can write the same picture again.
                    glomph_free_picture(picture);
                }
            }
        }
    }
}

// The report says what the program's --json says of the same file.
TEST(LibraryOutputs, ReportMatchesTheProgramsJson) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    const cli_test::ProgramRun run = run_program(GLOMPH_PROGRAM, {"--json", "-o", "x.png", "shot.bmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes file = read_file(dir / "shot.bmp");
    // No options here and no option words for the program above, so both sides work with their
    // defaults and their figures can be compared.
    const glomph::Result<glomph::Picture> picture = glomph::reduce_memory(file);
    ASSERT_TRUE(picture) << picture.error().message;
    const glomph::Report& report = picture->report();
    char psnr[32];
    // The report holds the unrounded figure, so it is printed with two decimals, as the JSON has
    // it, before it is searched for.
    std::snprintf(psnr, sizeof psnr, "\"psnr\": %.2f", *report.psnr);
    EXPECT_NE(run.out.find(psnr), std::string::npos) << run.out;
    // The comma closes the number. Without it a count of 25 would also be found in a text that
    // says 256.
    EXPECT_NE(run.out.find("\"colours\": " + std::to_string(report.colours) + ","), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"size_in\": " + std::to_string(report.size_in) + ","), std::string::npos) << run.out;
    // The palette's description is put together again from the report's parts: one word when the
    // palette is exact, otherwise the counts of kept and quantised colours.
    const std::string palette = report.palette_kind == glomph::PaletteKind::exact
                                    ? "exact"
                                    : "kept " + std::to_string(report.kept) + " + quantised " +
                                          std::to_string(report.quantised);
    EXPECT_NE(run.out.find("\"palette\": \"" + palette + "\""), std::string::npos) << run.out;
    // Over 1.5 is times 4 / 6, and adding 3 / 6 rounds to nearest in whole numbers: an input width
    // of 100 gives 403 / 6 = 67, where the exact quotient is 66.67.
    EXPECT_EQ(report.width, (4 * report.input_width + 3) / 6);  // over 1.5, rounded
    // One index for each output pixel with no row padding, and below, four bytes for each palette
    // colour.
    EXPECT_EQ(picture->indices().size(), std::size_t{report.width} * report.height);
    EXPECT_EQ(picture->palette().size(), std::size_t{report.colours} * 4);
}

// Raw rows (with padding in the stride) reduce as the bitmap of the same
// pixels does; RGBA rows on a background as the colours put on it; grey
// as its levels in all three guns.
TEST(LibraryPixels, RowsReduceAsTheBitmapOfTheirPixels) {
    TempDirectory dir;
    // With 5 bytes of padding the strides are 188, 249 and 66, so none equals its row's own
    // length. The odd width also makes the bitmap's rows need padding, 183 bytes becoming 184.
    constexpr std::uint32_t width = 61, height = 45, stride_pad = 5;
    const Bytes rgb = test_rgb(width, height);
    Bytes rgba, grey, grey_rgb, flattened;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        // 37 is odd, so any 256 pixels in a row go through every alpha from 0 to 255 once: 0, 37,
        // 74 and so on, with pixel 7 at 259 - 256 = 3. Fully clear, partly clear and opaque pixels
        // are thus all tried.
        const std::uint8_t alpha = static_cast<std::uint8_t>(i * 37 % 256);
        const std::uint8_t* p = &rgb[i * 3];
        rgba.insert(rgba.end(), {p[0], p[1], p[2], alpha});
        // On black only the colour's own share remains, rounded to nearest by the 127: a gun of 20
        // at alpha 37 gives (740 + 127) / 255 = 3. The library must round the same way for the
        // bytes to match.
        for (int gun = 0; gun < 3; ++gun)  // on black
            flattened.push_back(static_cast<std::uint8_t>((p[gun] * alpha + 127) / 255));
        // The red gun serves as the grey level. Its bitmap twin repeats that level in all three
        // guns.
        grey.push_back(p[0]);
        grey_rgb.insert(grey_rgb.end(), {p[0], p[0], p[0]});
    }
    // Appends the padding after each row, the last one included, so the size is a whole number of
    // strides. The filler is 0xAB and not 0, so that padding taken for pixels would change the
    // result.
    const auto padded = [&](const Bytes& rows, std::size_t row_bytes) {
        Bytes out;
        for (std::uint32_t y = 0; y < height; ++y) {
            out.insert(out.end(), rows.begin() + y * row_bytes, rows.begin() + (y + 1) * row_bytes);
            out.insert(out.end(), stride_pad, 0xAB);
        }
        return out;
    };
    struct Case {
        const char* name;
        Bytes rows;
        glomph_pixels layout;
        const Bytes* same_as;  // RGB of the same picture
        bool on_black;
    } cases[] = {
        {"rgb", padded(rgb, width * 3), GLOMPH_RGB, &rgb, false},
        {"rgba on black", padded(rgba, width * 4), GLOMPH_RGBA, &flattened, true},
        {"grey", padded(grey, width), GLOMPH_GREY, &grey_rgb, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(dir / "same.bmp", rgb_bmp(width, height, *c.same_as)));
        const Bytes expected = program_output(dir, "same.bmp", {"--png"});
        glomph_options options;
        glomph_options_init(&options);
        // Only the flag is set, so the background colour is the one glomph_options_init leaves. It
        // has to be black for the result to match the flattened pixels.
        options.has_background = c.on_black ? 1 : 0;
        glomph_picture* picture = nullptr;
        glomph_error error;
        // The size divides evenly because every row carries its padding: for RGB 8460 / 45 = 188,
        // which is 183 bytes of pixels and 5 of filler.
        const std::size_t stride = c.rows.size() / height;
        ASSERT_EQ(glomph_reduce_pixels(c.rows.data(), width, height, stride, c.layout, &options, &picture, &error),
                  GLOMPH_OK)
            << error.message;
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(glomph_encode(picture, GLOMPH_PNG, &bytes, &size, &error), GLOMPH_OK);
        EXPECT_EQ(Bytes(bytes, bytes + size), expected);
        glomph_report report;
        glomph_picture_report(picture, &report);
        // Raw rows come from no file, so there is no input size to report.
        EXPECT_EQ(report.size_in, 0u);
        glomph_free_bytes(bytes);
        glomph_free_picture(picture);
    }
}

// The figure from the bytes before the rows is the whole file's; from the
// fixed fields alone it is no smaller; and it grows with the picture.
TEST(LibraryMemoryNeed, HeaderGivesTheWholeFilesFigureOrMore) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    ASSERT_TRUE(write_file(dir / "shot.png", program_output(dir, "shot.bmp", {"--png", "--half"})));
    const Bytes small_bmp = rgb_bmp(30, 30, test_rgb(30, 30));
    for (const char* input : {"shot.bmp", "shot.png"}) {
        SCOPED_TRACE(input);
        const Bytes file = read_file(dir / input);
        // The sixth character of the name is the first of its ending, p for shot.png and b for
        // shot.bmp.
        const bool png = input[5] == 'p';
        // A PNG's chunks before the picture data, and the first IDAT's
        // length and type.
        std::size_t before_rows = png ? 8 : 54;
        if (png) {
            // Each chunk is a 4-byte length with its highest byte first, a 4-byte type, the data
            // and a 4-byte check, so the next one starts 12 + length further on. From 8, after the
            // signature, the 13 bytes of IHDR lead to 8 + 12 + 13 = 33. The first byte is widened
            // before its shift by 24, which could overflow an int.
            while (std::memcmp(&file[before_rows + 4], "IDAT", 4) != 0)
                before_rows += 12 + (std::size_t{file[before_rows]} << 24 | file[before_rows + 1] << 16 |
                                     file[before_rows + 2] << 8 | file[before_rows + 3]);
            // Steps over the length and type of IDAT, so the part handed in ends just where the
            // compressed rows begin.
            before_rows += 8;
        }
        // For a PNG, 33 bytes are the signature and the whole IHDR chunk. A palette or any other
        // chunk before the rows is not seen, so the figure has to allow for the most such a file
        // could need.
        const std::size_t fixed = png ? 33 : 64;
        std::uint64_t whole = 0, head = 0, least = 0, small = 0;
        glomph_error error;
        ASSERT_EQ(glomph_peak_memory_need(file.data(), file.size(), nullptr, &whole, &error), GLOMPH_OK) << error.message;
        ASSERT_EQ(glomph_peak_memory_need(file.data(), before_rows, nullptr, &head, &error), GLOMPH_OK) << error.message;
        ASSERT_EQ(glomph_peak_memory_need(file.data(), fixed, nullptr, &least, &error), GLOMPH_OK) << error.message;
        ASSERT_EQ(glomph_peak_memory_need(small_bmp.data(), small_bmp.size(), nullptr, &small, &error), GLOMPH_OK);
        // Equal for the head, but only a lower limit for the fixed fields: a figure from less
        // knowledge may be too high and must never be too low, or a caller would set aside too
        // little.
        EXPECT_EQ(head, whole);
        EXPECT_GE(least, whole);
        EXPECT_GT(whole, small);
        // Both lengths end inside the fixed fields: 20 bytes cut the IHDR chunk, which ends at 33,
        // and 30 cut the bitmap's info header, which ends at 54. Then there is no figure to give
        // and the answer is a damaged file.
        EXPECT_EQ(glomph_peak_memory_need(file.data(), png ? 20 : 30, nullptr, &head, &error), GLOMPH_DAMAGED)
            << error.message;
    }
}

// Each misuse of the C API: its status and the words of its message.
TEST(LibraryMisuse, EachAnsweredWithItsStatusAndMessage) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    const Bytes bmp = read_file(dir / "shot.bmp");
    const Bytes png = program_output(dir, "shot.bmp", {"--png"});
    const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
    Bytes huge = rgb_bmp(1, 1, {0, 0, 0});
    const std::uint32_t wide = 40000;
    // Writes the new width over the field at 18. The file still holds the row of a single pixel,
    // so the size must be judged from the header before anything looks for 40000 pixels.
    std::memcpy(&huge[18], &wide, 4);
    const Bytes half_png(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    const Bytes rgb = test_rgb(10, 10);

    // One misuse: call makes it, set prepares the options, and words is a part of the message to
    // look for, not the whole. The function pointers take only lambdas without captures, so all
    // that a call needs comes through its parameters.
    struct Case {
        const char* name;
        glomph_status status;
        const char* words;
        // Runs the call; a picture it gives back is checked and freed.
        glomph_status (*call)(const Bytes& input, glomph_options& options, glomph_picture** picture,
                              glomph_error* error);
        // Null stands for empty input; the loop then passes an empty vector.
        const Bytes* input;
        void (*set)(glomph_options&);
    };
    const auto memory = [](const Bytes& input, glomph_options& options, glomph_picture** picture,
                           glomph_error* error) {
        return glomph_reduce_memory(input.data(), input.size(), &options, picture, error);
    };
    const auto none = [](glomph_options&) {};
    // The case of scale 3/0 sets the denominator alone, so the 3 in its message is the default
    // numerator. The limits are tried just outside each end: 1 and 257 for colours, -3 and 9 for
    // shift, 0 and 4 for effort.
    const Case cases[] = {
        {"scale 133/100", GLOMPH_BAD_OPTIONS, "scale 133/100 is 133:100 in lowest terms", memory, &bmp,
         [](glomph_options& o) { o.scale_numerator = 133, o.scale_denominator = 100; }},
        {"scale 1/2", GLOMPH_BAD_OPTIONS, "scale 1/2 is not within 1 to 16", memory, &bmp,
         [](glomph_options& o) { o.scale_numerator = 1, o.scale_denominator = 2; }},
        {"shift at 4/3", GLOMPH_BAD_OPTIONS, "at scale 3/2 or 2/1 only", memory, &bmp,
         [](glomph_options& o) { o.scale_numerator = 4, o.scale_denominator = 3, o.shift = 4; }},
        {"scale 3/0", GLOMPH_BAD_OPTIONS, "scale 3/0 is not a ratio", memory, &bmp,
         [](glomph_options& o) { o.scale_denominator = 0; }},
        {"colours 1", GLOMPH_BAD_OPTIONS, "colours 1 is not within 2 to 256", memory, &bmp,
         [](glomph_options& o) { o.colours = 1; }},
        {"colours 257", GLOMPH_BAD_OPTIONS, "colours 257", memory, &bmp, [](glomph_options& o) { o.colours = 257; }},
        {"dither 7", GLOMPH_BAD_OPTIONS, "dither 7 is not a dither", memory, &bmp,
         [](glomph_options& o) {
             // The int's bytes are copied over the field because converting a value outside an
             // enum's range is undefined in C++. The copy takes the enum to be as wide as an int.
             const int seven = 7;  // as a C caller may give it
             std::memcpy(&o.dither, &seven, sizeof seven);
         }},
        {"shift 9", GLOMPH_BAD_OPTIONS, "shift 9 is not within 0 to 8", memory, &bmp,
         [](glomph_options& o) { o.shift = 9; }},
        {"shift -3", GLOMPH_BAD_OPTIONS, "shift -3", memory, &bmp, [](glomph_options& o) { o.shift = -3; }},
        {"effort 0", GLOMPH_BAD_OPTIONS, "effort 0 is not within 1 to 3", memory, &bmp,
         [](glomph_options& o) { o.effort = 0; }},
        {"effort 4", GLOMPH_BAD_OPTIONS, "effort 4 is not within 1 to 3", memory, &bmp,
         [](glomph_options& o) { o.effort = 4; }},
        {"dither with shift", GLOMPH_BAD_OPTIONS, "dither full goes with the palette step", memory, &bmp,
         [](glomph_options& o) { o.shift = 3, o.dither = GLOMPH_DITHER_FULL; }},
        {"task hook runs none", GLOMPH_BAD_ARGUMENT, "the task hook returned before running every task",
         memory, &bmp,
         [](glomph_options& o) { o.run_tasks = [](void*, std::size_t, glomph_task_fn, void*) {}; }},
        {"task hook runs one twice", GLOMPH_BAD_ARGUMENT, "the task hook returned before running every task",
         memory, &bmp,
         [](glomph_options& o) {
             // Runs as many calls as there are tasks, yet task 0 twice and task 1 never: for three
             // tasks 0, 0, 2. Counting calls would not notice, so the library has to know which
             // tasks were done.
             o.run_tasks = [](void*, std::size_t count, glomph_task_fn task, void* context) {
                 for (std::size_t i = 0; i < count; ++i) task(context, i == 1 ? 0 : i);
             };
         }},
        {"text", GLOMPH_NOT_A_PICTURE, "not a PNG or BMP picture", memory, &text, none},
        {"empty", GLOMPH_NOT_A_PICTURE, "empty file", memory, nullptr, none},
        {"truncated PNG", GLOMPH_DAMAGED, "truncated PNG file", memory, &half_png, none},
        {"huge BMP", GLOMPH_TOO_LARGE, "40000 x 1 pixels is larger than glomph takes", memory, &huge, none},
        {"null bytes", GLOMPH_BAD_ARGUMENT, "no bytes given",
         [](const Bytes&, glomph_options& o, glomph_picture** p, glomph_error* e) {
             // The size is not zero, which sets this apart from the empty file: ten bytes are
             // promised and none can be read.
             return glomph_reduce_memory(nullptr, 10, &o, p, e);
         },
         &bmp, none},
        {"null picture place", GLOMPH_BAD_ARGUMENT, "no place for the picture",
         [](const Bytes& input, glomph_options& o, glomph_picture**, glomph_error* e) {
             // Leaves the test's own picture pointer untouched, which is why the loop makes an
             // exception for this case by its name.
             return glomph_reduce_memory(input.data(), input.size(), &o, nullptr, e);
         },
         &bmp, none},
        {"null read function", GLOMPH_BAD_ARGUMENT, "no read function",
         [](const Bytes&, glomph_options& o, glomph_picture** p, glomph_error* e) {
             return glomph_reduce_callback(nullptr, nullptr, &o, p, e);
         },
         &bmp, none},
        {"null stream", GLOMPH_BAD_ARGUMENT, "no stream",
         [](const Bytes&, glomph_options& o, glomph_picture** p, glomph_error* e) {
             return glomph_reduce_stream(nullptr, &o, p, e);
         },
         &bmp, none},
        {"read fails in the rows", GLOMPH_READ_FAILED, "Input/output error",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             // Reading works for the first half of the PNG and then fails, when the library
             // already holds memory for the picture. The answer must be the read error, and the
             // picture place must still end up null.
             ReadState state{&input, 0, input.size() / 2};
             return glomph_reduce_callback(read_in_pieces, &state, &o, p, e);
         },
         &png, none},
        {"read fails at once", GLOMPH_READ_FAILED, "Input/output error",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             ReadState state{&input, 0, 0};
             return glomph_reduce_callback(read_in_pieces, &state, &o, p, e);
         },
         &bmp, none},
        {"short stride", GLOMPH_BAD_ARGUMENT, "a stride of 29 bytes is shorter than a row of 30",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             // Ten RGB pixels take 30 bytes, so 29 is the longest stride that is too short.
             return glomph_reduce_pixels(input.data(), 10, 10, 29, GLOMPH_RGB, &o, p, e);
         },
         &rgb, none},
        {"no pixels", GLOMPH_BAD_ARGUMENT, "has no pixels",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             return glomph_reduce_pixels(input.data(), 0, 10, 30, GLOMPH_RGB, &o, p, e);
         },
         &rgb, none},
        {"two bytes a pixel", GLOMPH_BAD_ARGUMENT, "pixels of 2 bytes are not supported",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             return glomph_reduce_pixels(input.data(), 10, 10, 30, static_cast<glomph_pixels>(2), &o, p, e);
         },
         &rgb, none},
        {"259 bytes a pixel", GLOMPH_BAD_ARGUMENT, "pixels of 259 bytes are not supported",
         [](const Bytes& input, glomph_options&, glomph_picture** p, glomph_error* e) {
             // Cut to one byte 259 would be 3, the size of an RGB pixel, and would pass. The
             // refusal shows that the whole int is looked at. The options are left out because the
             // C function takes none.
             return reduce_pixels_from_c(input.data(), 10, 10, 30, 259, p, e);
         },
         &rgb, none},
        {"null pixels", GLOMPH_BAD_ARGUMENT, "no pixels given",
         [](const Bytes&, glomph_options& o, glomph_picture** p, glomph_error* e) {
             return glomph_reduce_pixels(nullptr, 10, 10, 30, GLOMPH_RGB, &o, p, e);
         },
         &rgb, none},
        {"workspace in use", GLOMPH_BAD_ARGUMENT, "the workspace serves another call",
         [](const Bytes& input, glomph_options& o, glomph_picture** p, glomph_error* e) {
             glomph_workspace* workspace = glomph_workspace_new();
             // Only the bytes are given for the inner ReadState, so it starts at 0 and never
             // fails. The nested refusal is then the one thing that can go wrong.
             NestedRead nested{{&input}, workspace};
             glomph_picture* outer = nullptr;
             // The outer call is not disturbed, and gives the workspace back.
             EXPECT_EQ(glomph_workspace_reduce_callback(workspace, read_and_reduce_again, &nested, &o, &outer, e),
                       GLOMPH_OK);
             glomph_free_picture(outer);
             // A second plain call on the same workspace must succeed, which shows that the
             // refused call did not leave it marked as in use.
             EXPECT_EQ(glomph_workspace_reduce_memory(workspace, input.data(), input.size(), &o, &outer, e), GLOMPH_OK);
             glomph_free_picture(outer);
             glomph_workspace_free(workspace);
             *p = nullptr;
             *e = nested.error;
             // The two outer calls wrote to the same error place, so the nested call's error was
             // kept in NestedRead and copied over theirs last. The case is judged by the nested
             // call alone.
             return nested.status;
         },
         &bmp, none},
        {"shift below the fitting one", GLOMPH_SHIFT_OVERFLOW, "needs more than 256 colours at shift 0; shift ",
         memory, &bmp, [](glomph_options& o) { o.shift = 0; }},
    };
    // The data() of an empty vector may be null, and the size is 0. The expected answer is that of
    // an empty file, not the one for missing bytes.
    const Bytes no_bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glomph_options options;
        glomph_options_init(&options);
        c.set(options);
        // Any pointer that is not null will do, and it is never followed. Starting from null would
        // hide a failure path that forgets to clear the caller's pointer.
        glomph_picture* picture = reinterpret_cast<glomph_picture*>(&options);  // must be overwritten
        glomph_error error;
        EXPECT_EQ(c.call(c.input != nullptr ? *c.input : no_bytes, options, &picture, &error), c.status);
        // The status comes back twice, as the return value and inside the error, and both must
        // agree.
        EXPECT_EQ(error.status, c.status);
        EXPECT_NE(std::string(error.message).find(c.words), std::string::npos) << error.message;
        EXPECT_EQ(std::strchr(error.message, '\n'), nullptr);
        // Wrong options must also be found by the check that needs no picture. Its null error
        // place is allowed, for a caller who wants only the status.
        if (c.status == GLOMPH_BAD_OPTIONS) {
            EXPECT_EQ(glomph_options_check(&options, nullptr), GLOMPH_BAD_OPTIONS);
        }
        // The one failure that still gives a picture, and so one the caller has to free. It
        // carries the report but no pixels, so its indices are null and encoding it is refused.
        if (c.status == GLOMPH_SHIFT_OVERFLOW) {
            // The report alone, with the shift that fits.
            ASSERT_NE(picture, nullptr);
            glomph_report report;
            glomph_picture_report(picture, &report);
            // Shift 0 was asked for and did not fit, so a shift that fits must be larger, and the
            // message has to name the same number as the report.
            EXPECT_GT(report.fitting_shift, 0);
            EXPECT_NE(std::string(error.message).find("shift " + std::to_string(report.fitting_shift) + " fits"),
                      std::string::npos);
            EXPECT_EQ(glomph_picture_indices(picture), nullptr);
            std::uint8_t* bytes = nullptr;
            std::size_t size = 0;
            EXPECT_EQ(glomph_encode(picture, GLOMPH_PNG, &bytes, &size, nullptr), GLOMPH_BAD_ARGUMENT);
            glomph_free_picture(picture);
        } else if (c.name != std::string("null picture place")) {
            EXPECT_EQ(picture, nullptr);
        }
    }
}

// Writing: a callback that fails, a PNG of nothing, a null picture.
TEST(LibraryMisuse, WritingFailuresAreAnswered) {
    const Bytes rgb = test_rgb(2, 2);
    glomph_picture* tiny = nullptr;
    glomph_error error;
    // 2 x 2 pixels clipped 3:2 as the console reducers crop give no row: no
    // PNG, but a BMP of no rows.
    glomph_options clipped;
    glomph_options_init(&clipped);
    clipped.shift = 4;
    ASSERT_EQ(glomph_reduce_pixels(rgb.data(), 2, 2, 6, GLOMPH_RGB, &clipped, &tiny, &error), GLOMPH_OK);
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(glomph_encode(tiny, GLOMPH_PNG, &bytes, &size, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_STREQ(error.message, "too small for a PNG output at --shift: 3:2 needs at least 3 x 3 pixels");
    EXPECT_EQ(glomph_encode(tiny, GLOMPH_BMP, &bytes, &size, &error), GLOMPH_OK);
    // A bitmap without rows is its headers and a full palette: 54 + 256 * 4 = 1078 bytes.
    EXPECT_EQ(size, 1078u);
    glomph_free_bytes(bytes);
    glomph_free_picture(tiny);

    const Bytes big = test_rgb(30, 30);
    glomph_picture* picture = nullptr;
    // Null options mean the defaults. The stride of 90 is 30 pixels of 3 bytes, with no padding.
    ASSERT_EQ(glomph_reduce_pixels(big.data(), 30, 30, 90, GLOMPH_RGB, nullptr, &picture, &error), GLOMPH_OK);
    for (const glomph_format format : {GLOMPH_PNG, GLOMPH_BMP}) {
        // The callback fails at its first piece in either format. The library learns no reason
        // from the 1 it returns, so the message is the system's text for a general input or output
        // error.
        EXPECT_EQ(glomph_write(picture, format, refuse_bytes, nullptr, &error), GLOMPH_WRITE_FAILED);
        EXPECT_STREQ(error.message, std::strerror(EIO));
    }
    EXPECT_EQ(glomph_write(picture, GLOMPH_PNG, nullptr, nullptr, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_EQ(encode_from_c(picture, 5, &bytes, &size, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_STREQ(error.message, "no such output format");
    // From here on a required pointer is null in each call: the place for the bytes, the picture,
    // the place for the memory figure, the options. All must be answered before the pointer is
    // used.
    EXPECT_EQ(glomph_encode(picture, GLOMPH_PNG, nullptr, &size, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_EQ(glomph_encode(nullptr, GLOMPH_PNG, &bytes, &size, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_EQ(glomph_write(nullptr, GLOMPH_PNG, append_bytes, &bytes, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_EQ(glomph_peak_memory_need(big.data(), 10, nullptr, nullptr, &error), GLOMPH_BAD_ARGUMENT);
    EXPECT_EQ(glomph_options_check(nullptr, &error), GLOMPH_BAD_ARGUMENT);
    glomph_free_picture(picture);
    // Both free functions accept null, so cleanup code need not ask whether a call gave anything.
    glomph_free_picture(nullptr);
    glomph_free_bytes(nullptr);
}

// One workspace through pictures of other sizes, engines and colour steps
// (areas kept larger than the picture, sets left from clipping) gives each
// the bytes it gets alone.
TEST(LibraryCpp, WorkspaceReusedGivesEachPictureItsOwnBytes) {
    struct Case {
        std::uint32_t width, height;
        glomph::Options options;
    };
    glomph::Options half;
    half.scale_numerator = 2;
    half.scale_denominator = 1;
    glomph::Options clipped;
    // The shift is left to the library here, so the engine that clips runs in the middle of the
    // sequence and leaves its data for the next case.
    clipped.shift = glomph::smallest_fitting_shift;
    glomph::Options few;
    few.colours = 8;
    few.dither = glomph::Dither::full;
    // The order matters. The areas shrink from 90 x 60 to 31 x 47 and grow to 200 x 150, a 12 x 9
    // picture then uses areas far too large for it, and the first case comes back at the end to
    // meet whatever the others left behind.
    const Case cases[] = {{90, 60, {}}, {31, 47, half}, {90, 60, clipped}, {200, 150, few}, {12, 9, {}}, {90, 60, {}}};
    glomph::Workspace workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes rgb = test_rgb(c.width, c.height);
        const auto alone = glomph::reduce_pixels(rgb.data(), c.width, c.height, c.width * 3, glomph::Pixels::rgb,
                                                 c.options);
        // The same call as above but for the workspace, so any difference in the bytes can only
        // come from what was kept in it.
        const auto kept = glomph::reduce_pixels(rgb.data(), c.width, c.height, c.width * 3, glomph::Pixels::rgb,
                                                c.options, &workspace);
        ASSERT_TRUE(alone && kept);
        EXPECT_EQ(glomph::encode(*kept, glomph::Format::png).value(), glomph::encode(*alone, glomph::Format::png).value());
        EXPECT_EQ(kept->report().psnr, alone->report().psnr);
    }
}

// A picture read in steps from an open stream: its format, its header
// (size, memory need, whether a PNG output can be had), then its
// reduction, which gives what one call gives; the stream stays open.
TEST(LibraryCpp, InputReadInStepsGivesWhatOneCallGives) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    ASSERT_TRUE(write_file(dir / "shot.png", program_output(dir, "shot.bmp", {"--png", "--half"})));
    for (const bool png : {false, true}) {
        SCOPED_TRACE(png ? "PNG" : "BMP");
        const std::filesystem::path path = dir / (png ? "shot.png" : "shot.bmp");
        const Bytes file = read_file(path);
        glomph::Options options;
        options.colours = 100;
        options.effort = 3;
        const auto whole = glomph::reduce_memory(file, options);
        ASSERT_TRUE(whole);
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        // The stream stays the test's own: the input reads from it, and it is closed only after
        // the last use of the input.
        auto input = glomph::open_input(stream);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->file_size(), file.size());
        EXPECT_EQ(input->read_format().value(), png ? glomph::Format::png : glomph::Format::bmp);
        ASSERT_EQ(input->read_header().status, glomph::Status::ok);
        EXPECT_EQ(input->width(), whole->report().input_width);
        EXPECT_EQ(input->height(), whole->report().input_height);
        // Fewer bytes than the file has, so the header step stops before the end and a caller can
        // refuse a picture by its size or memory need without reading it all.
        EXPECT_LT(input->bytes_read(), file.size());
        const std::uint64_t need = input->memory_need(options, glomph::Format::png).value();
        // No more than the most that any file of its first bytes takes.
        EXPECT_GT(need, 0u);
        // The first 33 bytes of a PNG or 54 of a bitmap hold just the fixed fields, so their
        // figure covers the worst file that begins so. The opened input knows more and may only
        // need as much or less.
        EXPECT_LE(need, glomph::peak_memory_need(std::span(file).first(png ? 33 : 54), options).value());
        // Inflating a PNG row by row needs less, and changes nothing else.
        EXPECT_EQ(input->inflate_by_rows(), png);
        // Only for a PNG does inflate_by_rows say true; a bitmap has nothing to inflate, so no
        // lower figure is expected of it.
        if (png) {
            EXPECT_LT(input->memory_need(options, glomph::Format::png).value(), need);
        }
        EXPECT_EQ(input->check_output(options, glomph::Format::png).status, glomph::Status::ok);
        const auto stepped = glomph::reduce(*input, options);
        ASSERT_TRUE(stepped) << stepped.error().message;
        EXPECT_EQ(glomph::encode(*stepped, glomph::Format::png).value(),
                  glomph::encode(*whole, glomph::Format::png).value());
        EXPECT_EQ(stepped->report().size_in, file.size());
        // The rows have been read from the stream by then, so an input serves one reduction, and a
        // second is refused as a misuse.
        EXPECT_EQ(glomph::reduce(*input, options).error().status, glomph::Status::bad_argument);
        EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);  // still open
        std::fclose(stream);
    }

    // Its refusals: no picture by the first bytes, a damaged header
    // answered again by reduce(), no PNG of a picture clipped to nothing.
    struct Refusal {
        const char* name;
        Bytes bytes;
        glomph::Status status;
        const char* words;
    };
    Bytes damaged = rgb_bmp(4, 4, test_rgb(4, 4));
    // The low byte of the bits-a-pixel field, written by rgb_bmp as 24. The file still starts with
    // BM, so its format is recognised and only the header is found wrong.
    damaged[28] = 7;  // 7 bits a pixel
    const Refusal refusals[] = {
        {"empty", {}, glomph::Status::not_a_picture, "empty file"},
        {"text", {'h', 'i', '\n'}, glomph::Status::not_a_picture, "not a PNG or BMP picture"},
        {"damaged", damaged, glomph::Status::damaged, ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(write_file(dir / "refused", r.bytes));
        std::FILE* stream = std::fopen((dir / "refused").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        auto input = glomph::open_input(stream);
        ASSERT_TRUE(input);
        const glomph::Result<glomph::Format> format = input->read_format();
        const glomph::Error header = input->read_header();
        EXPECT_EQ(header.status, r.status);
        // The damaged case has no words of its own: an empty text is found in every message, so
        // there only the status counts.
        EXPECT_NE(header.message.find(r.words), std::string::npos) << header.message;
        // For the empty file and the text the format step has failed already, and the header step
        // must repeat its message. For the damaged bitmap the format was read without error, so
        // there is no message to compare.
        if (r.status == glomph::Status::not_a_picture) {
            EXPECT_EQ(format.error().message, header.message);
        }
        // The first failure stays with the input: the memory need and the reduction both give the
        // header's message again rather than one of their own.
        EXPECT_EQ(input->memory_need({}, glomph::Format::png).error().message, header.message);
        EXPECT_EQ(glomph::reduce(*input).error().message, header.message);
        std::fclose(stream);
    }
    ASSERT_TRUE(write_file(dir / "tiny.bmp", rgb_bmp(2, 2, test_rgb(2, 2))));
    std::FILE* stream = std::fopen((dir / "tiny.bmp").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    auto tiny = glomph::open_input(stream);
    ASSERT_TRUE(tiny && tiny->read_header().status == glomph::Status::ok);
    glomph::Options clipped;
    clipped.shift = 4;
    // The refusal comes from the header and options alone, before any reduction, in the same words
    // that glomph_encode uses for such a picture. As a bitmap, or without a shift, the same input
    // is accepted below.
    EXPECT_EQ(tiny->check_output(clipped, glomph::Format::png).message,
              "too small for a PNG output at --shift: 3:2 needs at least 3 x 3 pixels");
    EXPECT_EQ(tiny->check_output(clipped, glomph::Format::bmp).status, glomph::Status::ok);
    EXPECT_EQ(tiny->check_output({}, glomph::Format::png).status, glomph::Status::ok);
    std::fclose(stream);
}

// Tasks the caller's way: on four threads at once, or one after another
// from the last, a picture whose histogram and mapping split into several
// tasks gives the bytes and report it gets on the calling thread alone.
TEST(LibraryTasks, AnyHookGivesTheBytesOfOneThread) {
    // A way to run tasks, in the form the library takes: it gets the number of tasks and must have
    // run each index once when it returns.
    struct Hook {
        const char* name;
        glomph::RunTasks run;
    };
    const Hook hooks[] = {
        {"four threads", fixture::run_on_four_threads},
        {"last first",
         [](void*, std::size_t count, glomph::TaskFunction task, void* context) {
             // Counts down without going below zero, as the test comes before the step: for three
             // tasks 2, 1, 0, and for none the loop does not start. A task that needed an earlier
             // one's result would fail here.
             for (std::size_t i = count; i-- > 0;) task(context, i);
         }},
    };
    glomph::Options smooth;
    glomph::Options opaque_full;
    opaque_full.dither = glomph::Dither::full;
    // A background makes the result opaque, so this set takes the path without alpha while the
    // other two keep it.
    opaque_full.background = glomph::Rgb{0, 0, 0};
    glomph::Options plain;
    plain.dither = glomph::Dither::none;
    plain.scale_numerator = 5;
    plain.scale_denominator = 4;
    const glomph::Options options[] = {smooth, opaque_full, plain};
    // Transparent at the top, a gradient, flat areas with edges and noise.
    constexpr std::uint32_t width = 461, height = 347;
    Bytes rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            // The lower right quarter. Its blue is mixed from x and y and cut to the low 8 bits,
            // which gives many different colours and so a full histogram for the tasks to share.
            const bool noise = x > width / 2 && y > height / 2;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = (x / 3 + y / 5) % 7 == 0 ? 20 : static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(noise ? (x * 37 + y * 91) ^ (x * y) : 150);
            // The top fifth, rows 0 to 68 of 347, goes from clear at the left to nearly opaque at
            // the right; everything below is opaque.
            p[3] = y < height / 5 ? static_cast<std::uint8_t>(x * 255 / width) : 255;
        }
    }
    for (std::size_t o = 0; o < std::size(options); ++o) {
        SCOPED_TRACE("options " + std::to_string(o));
        const auto alone = glomph::reduce_pixels(rgba.data(), width, height, width * 4, glomph::Pixels::rgba, options[o]);
        ASSERT_TRUE(alone) << alone.error().message;
        // Alpha is reported just when no background was given, which makes sure that the option
        // sets do differ in this.
        EXPECT_EQ(alone->report().has_alpha, !options[o].background);
        const Bytes expected = glomph::encode(*alone, glomph::Format::png).value();
        for (const Hook& hook : hooks) {
            SCOPED_TRACE(hook.name);
            // A copy in which only the hook is new, so the picture made alone remains a fair
            // measure for both hooks.
            glomph::Options split = options[o];
            split.run_tasks = hook.run;
            const auto picture = glomph::reduce_pixels(rgba.data(), width, height, width * 4, glomph::Pixels::rgba, split);
            ASSERT_TRUE(picture) << picture.error().message;
            EXPECT_TRUE(glomph::encode(*picture, glomph::Format::png).value() == expected);
            EXPECT_EQ(picture->report().psnr, alone->report().psnr);
        }
    }
}

// A picture whose PNG rows are deflated in pieces: the encode on the
// caller's threads, through C++ and C, gives the bytes of one thread; a
// hook that runs nothing fails it.
TEST(LibraryTasks, EncodeOnThreadsGivesTheBytesOfOneThread) {
    constexpr std::uint32_t width = 1500, height = 800;  // 1.2 MB of rows at 8 bits
    Bytes rgb(std::size_t{width} * height * 3);
    // i / 3 is the pixel, its remainder by width is x and its quotient is y. One block of 7 x 5
    // pixels in nine gets changing bytes, the rest the plain colour 0, 80, 160, so that the
    // deflated rows have both busy and even stretches.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>((i / 3 % width / 7 + i / 3 / width / 5) % 9 == 0 ? i * 37 >> 3 : i % 3 * 80);
    glomph::Options same_size;
    // Without scaling the output keeps all 1500 x 800 pixels. The default scale would leave fewer
    // than half of them to deflate.
    same_size.scale_numerator = same_size.scale_denominator = 1;
    const auto picture = glomph::reduce_pixels(rgb.data(), width, height, width * 3, glomph::Pixels::rgb, same_size);
    ASSERT_TRUE(picture) << picture.error().message;
    const Bytes alone = glomph::encode(*picture, glomph::Format::png).value();
    const auto split = glomph::encode(*picture, glomph::Format::png, {fixture::run_on_four_threads, nullptr});
    ASSERT_TRUE(split) << split.error().message;
    EXPECT_TRUE(*split == alone);
    // Returns without running a task. With no captures it turns into the hook type of both
    // interfaces and so serves the C call further down too.
    const auto none = [](void*, std::size_t, glomph_task_fn, void*) {};
    EXPECT_EQ(glomph::encode(*picture, glomph::Format::png, {none, nullptr}).error().status,
              glomph::Status::bad_argument);

    glomph_options options;
    glomph_options_init(&options);
    // The same scale as the C++ picture above, with the other options at their defaults, so that
    // the bytes from C can be held against the same expected ones.
    options.scale_numerator = options.scale_denominator = 1;
    glomph_picture* held = nullptr;
    glomph_error error{};
    ASSERT_EQ(glomph_reduce_pixels(rgb.data(), width, height, width * 3, GLOMPH_RGB, &options, &held, &error),
              GLOMPH_OK);
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(glomph_encode_tasks(held, GLOMPH_PNG, &bytes, &size, fixture::run_on_four_threads, nullptr, &error),
              GLOMPH_OK) << error.message;
    EXPECT_TRUE(Bytes(bytes, bytes + size) == alone);
    glomph_free_bytes(bytes);
    // The write function here accepts everything, so the failure can come only from the hook, and
    // it must be reported as a bad argument rather than as a failed write.
    EXPECT_EQ(glomph_write_tasks(held, GLOMPH_PNG, [](void*, const void*, std::size_t) { return 0; }, nullptr, none,
                                 nullptr, &error),
              GLOMPH_BAD_ARGUMENT);
    EXPECT_STREQ(error.message, "the task hook returned before running every task");
    glomph_free_picture(held);
}

// An exception from the caller's C++ read function comes back to it, and
// nothing is left held.
TEST(LibraryCpp, ReadFunctionsExceptionReachesTheCaller) {
    TempDirectory dir;
    std::filesystem::copy_file(SAMPLE_PICTURE, dir / "shot.bmp");
    const Bytes file = read_file(dir / "shot.bmp");
    // Kept outside the function and caught by reference, since the position has to last from one
    // call to the next.
    std::size_t at = 0;
    const glomph::ReadFunction read = [&](void* buffer, std::size_t size) -> std::ptrdiff_t {
        // Thrown from within the library's reading, after some bytes were given, so that it has
        // work under way to clean up. The sample must be longer than 2000 bytes for this to be
        // reached.
        if (at > 2000) throw std::runtime_error("gone");
        const std::size_t given = std::min(size, file.size() - at);
        std::memcpy(buffer, file.data() + at, given);
        at += given;
        return static_cast<std::ptrdiff_t>(given);
    };
    EXPECT_THROW((void)glomph::reduce_callback(read), std::runtime_error);
    // The same file is then reduced without the failing function, which shows that the library
    // still works after the exception passed through it.
    const glomph::Result<glomph::Picture> picture = glomph::reduce_memory(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(glomph::encode(*picture, static_cast<glomph::Format>(5)).error().status, glomph::Status::bad_argument);
    // Compared as text, not as pointers: both interfaces must name the same version, and it must
    // be the one the build expects.
    EXPECT_STREQ(glomph::version(), glomph_version());
    EXPECT_STREQ(glomph_version(), GLOMPH_EXPECTED_VERSION);
}

}  // namespace
