// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the console programs: the exact bytes they print through a
// pipe, the files they leave, and every way a run is refused or fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console_fixture.h"

using namespace glomph;

namespace {

using namespace cli_test;
using fixture::Bytes;
namespace off = fixture::offset;

// "       <- Scanline", then a carriage return and each row number, then the newline.
std::string progress(std::uint32_t rows) {
    // For 3 rows the whole text is the label, then 1, 2 and 3 each after a carriage return, then
    // one newline. For 0 rows only the label and the newline remain, which is what a picture too
    // low for one block must print.
    std::string text = "       <- Scanline";
    for (std::uint32_t r = 1; r <= rows; ++r) {
        text += '\r';
        text += std::to_string(r);
    }
    return text + "\n";
}

// The height comes before the width, as it is printed, while the pictures are built with the width
// first; swapped arguments still compile and show up only when the picture is not square.
std::string reading(const std::string& input, long height, long width) {
    return "Now Reading 256 Color Windows Bitmap : " + input + "\nHeight " + std::to_string(height) +
           "\nWidth  " + std::to_string(width) + "\n";
}

// Takes height before width too, and both are the output's sizes, not the input's.
std::string closing(const std::string& output, long colours, long height, long width) {
    return "Output File " + output + " created! Done!\nOutput File contains " + std::to_string(colours) +
           " colors.\nHeight " + std::to_string(height) + "\nWidth  " + std::to_string(width) + "\n";
}

std::string input_colours(long colours) {
    return "Input File contains " + std::to_string(colours) + " colors.\n";
}

// The whole report of a 3 x 3 picture whose only red pixel is in the
// corner: 113 red, clipped to 112 by the default shift.
TEST(RunReport, Glomph32SmallRunExactly) {
    // The corner pixel weighs 4 of 9 in the nearest output pixel and nothing in the other three,
    // so 4 x 255 / 9 = 113 appears once and the rest stay black.
    TempDirectory dir;
    fixture::Picture picture = fixture::filled_picture(3, 3, 0);
    picture.colours[1] = RgbTriple{255, 0, 0};
    picture.at(0, 0) = 1;
    fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(picture));

    const ProgramRun run = run_program(glomph32_program(), {"PIC.BMP"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_text(run.err, ""));
    EXPECT_TRUE(same_text(run.out, glomph32().banner + "\n" + reading("PIC.BMP", 3, 3) +
                                       "       <- Scanline\r1\r2\r3\n" + input_colours(2) +
                                       closing("PIC.bmw", 2, 2, 2)));
    const Bytes out = fixture::read_file(dir / "PIC.bmw");
    // Two rows of two pixels, each padded to 4 bytes, follow the 1078 bytes before the pixels. The
    // test stops here if the size is wrong, since the checks below read at fixed places.
    ASSERT_EQ(out.size(), 1078u + 8);
    // Output entries are numbered as colours are first met: the red pixel comes first in stored
    // row 0 and becomes 0, and black becomes 1. The last two bytes are padding.
    EXPECT_EQ(fixture::stored_row(out, 4, 0), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(fixture::stored_row(out, 4, 1), (Bytes{1, 1, 0, 0}));
    EXPECT_EQ(fixture::palette_entry(out, 0), (RgbTriple{112, 0, 0}));
    EXPECT_EQ(fixture::palette_entry(out, 1), (RgbTriple{0, 0, 0}));
    EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), 2u);
}

// Before the pass the height is cut to what is read and the width is the
// header's; after it both are the output's.
TEST(RunReport, SizesBeforeAndAfterThePass) {
    // The used height is rounded down to whole blocks: 301 gives 300 for 3:2 and 481 gives 480 for
    // 2:1. Heights of 2 and 1 are below one block, so nothing is read, yet the run still succeeds
    // with an output of height 0.
    struct Case {
        const Program* program;
        std::vector<std::string> words;
        std::int32_t width, height;
        long used_height, output_width, output_height;
    } const cases[] = {
        {&glomph32(), {"PIC.BMP", "OUT.BMP"}, 301, 301, 300, 200, 200},
        {&glomph25(), {"PIC.BMP", "OUT.BMP"}, 641, 481, 480, 320, 240},
        {&glomph25(), {"PIC.BMP", "OUT.BMP"}, 800, 600, 600, 400, 300},
        {&glomph25(), {"PIC.BMP", "OUT.BMP"}, 4, 1, 0, 2, 0},
        {&glomph32(), {"PIC.BMP", "OUT.BMP"}, 9, 2, 0, 6, 0},
        {&glomph25(), {"PIC.BMP", "OUT.BMP", "8"}, 5, 4, 4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program->name) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        TempDirectory dir;
        fixture::Picture picture = fixture::filled_picture(c.width, c.height, 1);
        picture.colours[1] = RgbTriple{255, 254, 253};
        picture.colours[2] = RgbTriple{1, 2, 3};
        // One odd pixel gives a second input colour and, in its block, a second output colour. At
        // 3:2 and shift 4 its red is (4 x 1 + 5 x 255) / 9 = 142, clipped to 128, against 240
        // elsewhere.
        if (c.height > 0) picture.at(0, 0) = 2;
        fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(picture));

        const ProgramRun run = run_program(c.program->path(), c.words, dir.path());
        // The only case with three words uses shift 8, which turns both colours black and leaves
        // one entry. With no rows read there are no colours at all.
        const long output_colours = c.output_height == 0 ? 0 : c.words.size() == 3 ? 1 : 2;
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_text(run.err, ""));
        EXPECT_TRUE(
            same_text(run.out, c.program->banner + "\n" + reading("PIC.BMP", c.used_height, c.width) +
                                   progress(static_cast<std::uint32_t>(c.used_height)) +
                                   input_colours(c.used_height == 0 ? 0 : 2) +
                                   closing("OUT.BMP", output_colours, c.output_height, c.output_width)));
        const Bytes out = fixture::read_file(dir / "OUT.BMP");
        const std::size_t stride = fixture::stride_of(static_cast<std::size_t>(c.output_width));
        // With an output height of 0 this is 1078, a file with header and palette but no rows, and
        // the image size field checked below must then be 0.
        const std::size_t length = 1078 + static_cast<std::size_t>(c.output_height) * stride;
        EXPECT_EQ(out.size(), length);
        EXPECT_EQ(fixture::u32_at(out, off::bfSize), length);
        EXPECT_EQ(fixture::u32_at(out, off::biSizeImage), length - 1078);
        EXPECT_EQ(fixture::i32_at(out, off::biWidth), c.output_width);
        EXPECT_EQ(fixture::i32_at(out, off::biHeight), c.output_height);
        EXPECT_EQ(fixture::u32_at(out, off::biClrImportant), static_cast<std::uint32_t>(output_colours));
    }
}

// Entries 0..254 are distinct at shift 4 (red and green in steps of 16) and
// entry 255 is blue: 16 triples of 16 uniform blocks claim all 256 entries.
// The 17th triple's first block is K K B, whose right pixel is
// (0, 0, 6 x 255 / 9 = 170), clipped to 160: the 257th colour.
fixture::Picture glomph32_overflow_picture() {
    // Rows 51 to 53 keep index 0 and are there to stay unread: the pass must stop once the triple
    // ending at row 51 overflows, so the progress ends at 51 while the report's height is still
    // 54.
    fixture::Picture picture = fixture::filled_picture(48, 54, 0);
    for (int i = 0; i < 255; ++i) {
        picture.colours[static_cast<std::size_t>(i)] = RgbTriple{
            static_cast<std::uint8_t>(16 * (i & 15)), static_cast<std::uint8_t>(16 * (i >> 4)), 0};
    }
    picture.colours[255] = RgbTriple{0, 0, 255};
    for (int r = 0; r < 48; ++r) {
        // Gives each 3 x 3 block its own index, from 0 at the first to 16 x 15 + 15 = 255 at the
        // last, so the first 48 rows use the whole input palette and the count of input colours is
        // 256.
        for (int c = 0; c < 48; ++c) picture.at(c, r) = static_cast<std::uint8_t>(16 * (r / 3) + c / 3);
    }
    for (int r = 48; r < 51; ++r) picture.at(2, r) = 255;
    return picture;
}

// Indices 0..15 are reds 16i, 16..31 greens 16j: the blocks of pair p mix
// index p and 16 + t into (8p, 8t, 0), 256 colours from 32 indices. The 17th
// pair's first block is index 32, blue: the 257th colour. The 18th pair uses
// index 40, so the input colours counted stop at 33.
fixture::Picture glomph25_overflow_picture() {
    // The steps of 8 between averages matter: they survive any shift up to 3, so the picture
    // overflows at shifts 0 and 2 alike. With p = 15 and t = 15 the block is (120, 120, 0), the
    // largest of the 256.
    fixture::Picture picture = fixture::filled_picture(32, 36, 0);
    for (int i = 0; i < 16; ++i) {
        picture.colours[static_cast<std::size_t>(i)] =
            RgbTriple{static_cast<std::uint8_t>(16 * i), 0, 0};
        picture.colours[static_cast<std::size_t>(16 + i)] =
            RgbTriple{0, static_cast<std::uint8_t>(16 * i), 0};
    }
    picture.colours[32] = RgbTriple{0, 0, 255};
    picture.colours[40] = RgbTriple{9, 9, 9};
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c)
            picture.at(c, r) = static_cast<std::uint8_t>(c % 2 == 0 ? r / 2 : 16 + c / 2);
    }
    // The blue block covers both rows of the pair. The other pixels in these rows keep index 0,
    // which the pass has already counted, so 32 indices become 33.
    for (int r = 32; r < 34; ++r) picture.at(0, r) = picture.at(1, r) = 32;
    for (int r = 34; r < 36; ++r) {
        for (int c = 0; c < 32; ++c) picture.at(c, r) = 40;
    }
    return picture;
}

// The exit status doubles as the suggestion, one more than the shift in use: 4 gives 5, and a
// negative shift counts as 0 and gives 1. The output must be gone afterwards, so the directory
// holds only the input.
TEST(RunReport, OverflowDeletesOutputAndSuggestsTheNextShift) {
    struct Case {
        const char* name;
        const Program* program;
        fixture::Picture picture;
        // In the case with four words the 2 is not taken as a shift, so the run uses 0 and
        // suggests 1 rather than 3.
        std::vector<std::string> words;
        std::string output;
        std::uint32_t rows_read;
        long colours_read;
        int suggested;
    } const cases[] = {
        // clang-format off
        {"default shift 4", &glomph32(), glomph32_overflow_picture(), {"PIC.BMP"}, "PIC.bmw", 51, 256, 5},
        {"derived name with a shift", &glomph32(), glomph32_overflow_picture(), {"PIC.BMP", "2"}, "PIC.bmw", 51, 256, 3},
        {"shift 0", &glomph32(), glomph32_overflow_picture(), {"PIC.BMP", "OUT.BMP", "0"}, "OUT.BMP", 51, 256, 1},
        {"negative shift acts as 0", &glomph32(), glomph32_overflow_picture(), {"PIC.BMP", "OUT.BMP", "-4"}, "OUT.BMP",
         51, 256, 1},
        {"default shift 0", &glomph25(), glomph25_overflow_picture(), {"PIC.BMP", "OUT.BMP"}, "OUT.BMP", 34, 33, 1},
        {"negative shift acts as 0", &glomph25(), glomph25_overflow_picture(), {"PIC.BMP", "OUT.BMP", "-1"}, "OUT.BMP",
         34, 33, 1},
        {"four words: three in the suggestion", &glomph25(), glomph25_overflow_picture(),
         {"PIC.BMP", "OUT.BMP", "2", "9"}, "OUT.BMP", 34, 33, 1},
        {"shift 2", &glomph25(), glomph25_overflow_picture(), {"PIC.BMP", "OUT.BMP", "2"}, "OUT.BMP", 34, 33, 3},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program->name) + " " + c.name);
        TempDirectory dir;
        fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(c.picture));
        const ProgramRun run = run_program(c.program->path(), c.words, dir.path());
        EXPECT_EQ(run.status, c.suggested);
        EXPECT_TRUE(same_text(run.err, ""));
        const std::int32_t height = c.picture.height;
        // The height in the report is that of all whole blocks, 54 or 36 here, although the pass
        // stops earlier; the progress line uses the rows really read.
        const long used = c.program == &glomph32() ? height / 3 * 3 : height / 2 * 2;
        // The suggested line names the output even where the run derived it, so it has three words
        // in every case and the shift lands in the third place.
        EXPECT_TRUE(same_text(run.out, c.program->banner + "\n" +
                                           reading("PIC.BMP", used, c.picture.width) +
                                           progress(c.rows_read) + input_colours(c.colours_read) +
                                           "Not Enough Colors! Output File needs more than 256 colors!\n"
                                           "Try Running Again Using The Following Command Line :\n" +
                                           c.program->name + " PIC.BMP " + c.output + " " +
                                           std::to_string(c.suggested) + "\n"));
        // The input must be the only name left, so a partly written output fails the test.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"PIC.BMP"});
    }
}

// Only the output file the run wrote is deleted after an overflow: an output
// that names a FIFO or a device (a copy of /dev/null made here) stays.
TEST(RunReport, OverflowDeletesOnlyARegularFile) {
    TempDirectory dir;
    fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(glomph25_overflow_picture()));
    ASSERT_EQ(mkfifo((dir / "FIFO.BMP").c_str(), 0600), 0);
    std::vector<std::string> outputs = {"FIFO.BMP"};
    // Making a device node usually needs privileges. Where it is refused, the list keeps only the
    // FIFO and the test still runs.
    if (mknod((dir / "NULL.BMP").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        outputs.push_back("NULL.BMP");
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        // The FIFO's reader: the output opens without waiting and its bytes fit the pipe.
        const int reader = open((dir / "FIFO.BMP").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const ProgramRun run = run_program(glomph25_program(), {"PIC.BMP", output}, dir.path());
        // Closed only after the run has ended: a FIFO without a reader would make the program's
        // writes fail and hide the overflow that is being tested.
        close(reader);
        // The 1 is the suggested shift after a run at 0, not a general failure; the command line
        // looked for next tells the two apart.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("GLOMPH25 PIC.BMP " + output + " 1\n"), std::string::npos) << run.out;
        struct stat status {};
        // lstat looks at the name itself, so success means that the directory entry is still
        // there.
        EXPECT_EQ(lstat((dir / output).c_str(), &status), 0) << "the overflow deleted " << output;
    }
}

// Running the suggested command line with a shift that merges the colours succeeds.
TEST(RunReport, SuggestedRerunSucceeds) {
    TempDirectory dir;
    fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(glomph25_overflow_picture()));
    // Shift 5 leaves only 0, 32, 64 and 96 from the averages 0 to 120, so red and green make 16
    // colours, and the blue block adds one more. Smaller shifts up to 3 would keep all 256
    // averages apart.
    const ProgramRun run = run_program(glomph25_program(), {"PIC.BMP", "OUT.BMP", "5"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Output File OUT.BMP created! Done!\n"), std::string::npos);
}

// The messages come in a fixed order (compression, width, height, planes, bits), and a header that
// fails several tests gets one for each. A height of -30 is reported as above 600, a width of
// 0xFFFFFFFF as above 800, and 0 planes with the same message as 2. The empty file fails only on
// planes and bits.
TEST(RunReport, RefusedHeaderNamesEveryFailedTest) {
    struct Case {
        const char* name;
        std::uint32_t compression, width, height;
        std::uint16_t planes, bit_count;
        std::vector<std::string> messages;
        bool empty_file = false;
    } const cases[] = {
        {"compression 1 and 4 bits",
         1,
         30,
         30,
         1,
         4,
         {"Not an RGB Format .BMP!", "File Must Be 8 Bits Per Pixel!"}},
        {"16 colours", 0, 30, 30, 1, 4, {"File Must Be 8 Bits Per Pixel!"}},
        {"1024 x 768",
         0,
         1024,
         768,
         1,
         8,
         {"Maximum Width of 800 pixels exceeded!", "Maximum Height of 600 Rasters exceeded!"}},
        {"width 801", 0, 801, 600, 1, 8, {"Maximum Width of 800 pixels exceeded!"}},
        {"height 601", 0, 800, 601, 1, 8, {"Maximum Height of 600 Rasters exceeded!"}},
        {"top-down",
         0,
         30,
         static_cast<std::uint32_t>(-30),
         1,
         8,
         {"Maximum Height of 600 Rasters exceeded!"}},
        {"two planes", 0, 30, 30, 2, 8, {"File Has More Than 1 Plane of Image Data!"}},
        {"every test",
         3,
         0xFFFFFFFF,
         1000,
         0,
         24,
         {"Not an RGB Format .BMP!", "Maximum Width of 800 pixels exceeded!",
          "Maximum Height of 600 Rasters exceeded!", "File Has More Than 1 Plane of Image Data!",
          "File Must Be 8 Bits Per Pixel!"}},
        {"empty file",
         0,
         0,
         0,
         0,
         0,
         {"File Has More Than 1 Plane of Image Data!", "File Must Be 8 Bits Per Pixel!"},
         true},
    };
    // Stands in the output's place before the run. If the program created or truncated its output
    // before it had checked the header, these four bytes would be lost.
    const Bytes earlier_output{'k', 'e', 'e', 'p'};
    for (const Program* program : {&glomph32(), &glomph25()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program->name) + " " + c.name);
            TempDirectory dir;
            Bytes input;
            if (!c.empty_file) {
                // Starts from a valid 30 x 30 file and overwrites single header fields, so each
                // refusal comes from the fields named in the case and not from other damage.
                input = fixture::bitmap_bytes(fixture::filled_picture(30, 30, 1));
                fixture::put_u32(input, off::biCompression, c.compression);
                fixture::put_u32(input, off::biWidth, c.width);
                fixture::put_u32(input, off::biHeight, c.height);
                fixture::put_u16(input, off::biPlanes, c.planes);
                fixture::put_u16(input, off::biBitCount, c.bit_count);
            }
            fixture::write_file(dir / "PIC.BMP", input);
            fixture::write_file(dir / "OUT.BMP", earlier_output);

            const ProgramRun run = run_program(program->path(), {"PIC.BMP", "OUT.BMP"}, dir.path());
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(same_text(run.err, ""));
            std::string expected = program->banner + "\nNot A Supported 256 Color .BMP!\n";
            for (const std::string& message : c.messages) expected += message + "\n";
            EXPECT_TRUE(same_text(run.out, expected + "Exiting!\n"));
            EXPECT_EQ(fixture::read_file(dir / "OUT.BMP"), earlier_output);
            EXPECT_EQ(fixture::read_file(dir / "PIC.BMP"), input);
        }
        // The derived name of GLOMPH32 is not created either.
        if (program == &glomph32()) {
            TempDirectory dir;
            fixture::write_file(dir / "PIC.BMP", {});
            // With one word no earlier output exists, so the listing shows directly that no
            // PIC.bmw was made.
            EXPECT_EQ(run_program(program->path(), {"PIC.BMP"}, dir.path()).status, 1);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"PIC.BMP"});
        }
    }
}

// Covers both ends of a run: an input that does not exist, and an output in a directory that does
// not exist. The message names the file that failed, so the two can be told apart.
TEST(RunReport, FilesThatCannotBeOpened) {
    struct Case {
        const Program* program;
        std::vector<std::string> words;
        std::string reported;
    } const cases[] = {
        {&glomph32(), {"MISSING.BMP"}, "MISSING.BMP"},
        {&glomph32(), {"MISSING.BMP", "OUT.BMP"}, "MISSING.BMP"},
        {&glomph32(), {"MISSING.BMP", "OUT.BMP", "3"}, "MISSING.BMP"},
        {&glomph25(), {"MISSING.BMP", "OUT.BMP"}, "MISSING.BMP"},
        {&glomph25(), {"MISSING.BMP", "OUT.BMP", "3", "4"}, "MISSING.BMP"},
        {&glomph32(), {"PIC.BMP", "nodir/OUT.BMP"}, "nodir/OUT.BMP"},
        {&glomph25(), {"PIC.BMP", "nodir/OUT.BMP"}, "nodir/OUT.BMP"},
    };
    for (const Case& c : cases) {
        // The remainder keeps the index in range for a case with a single word: 1 % 1 is 0, so the
        // first word is shown twice instead of reading past the end.
        SCOPED_TRACE(std::string(c.program->name) + " " + c.words[0] + " " +
                     c.words[1 % c.words.size()]);
        TempDirectory dir;
        const Bytes input = fixture::bitmap_bytes(white_picture());
        // Written for every case, so the cases with a bad output do get past opening the input,
        // and the final check can show that the input was not touched.
        fixture::write_file(dir / "PIC.BMP", input);
        const ProgramRun run = run_program(c.program->path(), c.words, dir.path());
        EXPECT_EQ(run.status, 1);
        // Nothing follows the banner: both files are opened before the first line of the report is
        // printed.
        EXPECT_TRUE(same_text(run.out, c.program->banner + "\n"));
        EXPECT_TRUE(same_text(run.err, c.reported + ": No such file or directory\n"));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"PIC.BMP"});
        EXPECT_EQ(fixture::read_file(dir / "PIC.BMP"), input);
    }
}

// An output that names the input itself is refused before it is created,
// and the input stays as it was.
TEST(RunReport, OutputThatIsTheInputIsRefused) {
    // The cases reach one file by different spellings, a hard link and a symbolic link in either
    // place, so comparing the names as text would not be enough. The message still shows the
    // output as it was typed or derived, such as ./PIC.BMP.
    struct Case {
        const char* name;
        const Program* program;
        std::string input;
        std::vector<std::string> words;
        std::string output;  // as the message shows it
    };
    // An input named PIC.bmw needs no second word to clash, because cutting it at the dot and
    // adding .bmw gives the same name back.
    const std::vector<Case> cases = {
        {"same name", &glomph32(), "PIC.BMP", {"PIC.BMP", "PIC.BMP"}, "PIC.BMP"},
        {"same name, three words", &glomph32(), "PIC.BMP", {"PIC.BMP", "PIC.BMP", "2"}, "PIC.BMP"},
        {"./ spelling", &glomph32(), "PIC.BMP", {"PIC.BMP", "./PIC.BMP"}, "./PIC.BMP"},
        {"hard link", &glomph32(), "PIC.BMP", {"PIC.BMP", "HARD.BMP"}, "HARD.BMP"},
        {"symbolic link", &glomph32(), "PIC.BMP", {"PIC.BMP", "SOFT.BMP"}, "SOFT.BMP"},
        {"derived name of a .bmw input", &glomph32(), "PIC.bmw", {"PIC.bmw"}, "PIC.bmw"},
        {"derived name of a .bmw input, with a shift",
         &glomph32(),
         "PIC.bmw",
         {"PIC.bmw", "6"},
         "PIC.bmw"},
        {"same name", &glomph25(), "PIC.BMP", {"PIC.BMP", "PIC.BMP"}, "PIC.BMP"},
        {"./ spelling", &glomph25(), "PIC.BMP", {"PIC.BMP", "./PIC.BMP", "3"}, "./PIC.BMP"},
        {"hard link", &glomph25(), "PIC.BMP", {"PIC.BMP", "HARD.BMP"}, "HARD.BMP"},
        {"symbolic link", &glomph25(), "PIC.BMP", {"PIC.BMP", "SOFT.BMP"}, "SOFT.BMP"},
        {"input through a symbolic link", &glomph25(), "PIC.BMP", {"SOFT.BMP", "PIC.BMP"}, "PIC.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program->name) + " " + c.name);
        TempDirectory dir;
        const Bytes input = fixture::bitmap_bytes(white_picture());
        fixture::write_file(dir / c.input, input);
        std::filesystem::create_hard_link(dir / c.input, dir / "HARD.BMP");
        // The target is stored as a plain name and resolved from the link's own directory, so it
        // needs no path. Both links exist in every case and are therefore part of the listing
        // taken next.
        std::filesystem::create_symlink(c.input, dir / "SOFT.BMP");
        const std::vector<std::string> before = dir.names();

        const ProgramRun run = run_program(c.program->path(), c.words, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_text(run.err, ""));
        EXPECT_TRUE(same_text(run.out,
                              c.program->banner + "\nOutput File " + c.output +
                                  " is the input file itself! The input is left as it was. Exiting!\n"));
        EXPECT_EQ(fixture::read_file(dir / c.input), input);
        EXPECT_EQ(dir.names(), before);
    }
}

// A write that fails is reported with the output's name and the system's
// text, never as a finished output.
TEST(RunReport, FailedWritesAreReported) {
    // Every write to /dev/full fails with the error for a full disk. The small picture's output
    // may stay in a buffer until it is flushed or closed, while 600 x 600 gives 160000 or 90000
    // bytes of rows, so the error can also come in the middle of the pass.
    for (const Program* program : {&glomph32(), &glomph25()}) {
        for (const std::int32_t side : {6, 600}) {  // the header alone fits a buffer; these rows do not
            SCOPED_TRACE(std::string(program->name) + " side " + std::to_string(side));
            TempDirectory dir;
            fixture::Picture picture = fixture::filled_picture(side, side, 1);
            picture.colours[1] = RgbTriple{9, 9, 9};
            fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(picture));
            const ProgramRun run = run_program(program->path(), {"PIC.BMP", "/dev/full"}, dir.path());
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(same_text(run.err, "/dev/full: No space left on device\n"));
            // The success line must not appear anywhere, even if the failure is noticed only at
            // the very end of the run.
            EXPECT_EQ(run.out.find("created! Done!"), std::string::npos) << run.out;
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the output begins with the banner. How much of the report follows is left
            // open.
            EXPECT_EQ(run.out.rfind(program->banner + "\n", 0), 0u);
        }
    }
}

// Names far longer than 127 characters work, given whole and derived.
TEST(RunReport, LongNames) {
    // No part of the path may hold a dot, or the derived name would be cut there instead of before
    // BMP. Each part also stays below the usual limit of 255 bytes for one name, and only the
    // whole path is long.
    const std::string directory =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(90, 'c');
    const std::string input = directory + "/PIC.BMP";
    const std::string output = directory + "/" + std::string(150, 'o') + ".BMP";
    // 100 + 1 + 100 + 1 + 90 is 292 for the directory, and /PIC.BMP adds 8. The check keeps the
    // length from shrinking unnoticed when the parts are edited.
    ASSERT_EQ(input.size(), 300u);
    struct Case {
        const Program* program;
        std::vector<std::string> words;
        std::string output;
    } const cases[] = {
        {&glomph32(), {input}, directory + "/PIC.bmw"},
        {&glomph32(), {input, output, "3"}, output},
        {&glomph25(), {input, output}, output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program->name) + " " + std::to_string(c.words.size()) + " words");
        TempDirectory dir;
        std::filesystem::create_directories(dir / directory);
        fixture::write_file(dir / input, fixture::bitmap_bytes(white_picture()));
        const ProgramRun run = run_program(c.program->path(), c.words, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_text(run.err, ""));
        // The name must be printed in full as well as opened, so a text cut short in the report
        // also fails.
        EXPECT_NE(run.out.find("Now Reading 256 Color Windows Bitmap : " + input + "\n"),
                  std::string::npos);
        EXPECT_NE(run.out.find("Output File " + c.output + " created! Done!\n"), std::string::npos);
        // More than 1078 bytes means that rows were written too, not just the header and palette.
        EXPECT_GT(fixture::read_file(dir / c.output).size(), 1078u);
    }
}

// Rows cut short by the end of the file read as zeros: the same output as
// from the file padded with zero bytes to its full length.
TEST(RunReport, RowsCutShortReadAsZeros) {
    fixture::Picture picture = fixture::filled_picture(6, 6, 0);
    picture.fill = 0;
    picture.colours[0] = RgbTriple{0, 0, 0};
    for (std::size_t i = 0; i < picture.indices.size(); ++i) {
        // Uses indices 1 to 7 only, so index 0 comes solely from the missing bytes. The period of
        // 7 against a width of 6 makes neighbouring rows differ, and the reds run from 40 to 220.
        picture.indices[i] = static_cast<std::uint8_t>(1 + i % 7);
        picture.colours[1 + i % 7] = RgbTriple{static_cast<std::uint8_t>(30 * (i % 7) + 40), 90, 200};
    }
    const Bytes whole = fixture::bitmap_bytes(picture);
    // A row of 6 pixels takes 8 bytes. Rows 0 to 3 are whole, and the 3 bytes after them are half
    // of row 4's pixels.
    const Bytes cut(whole.begin(), whole.begin() + 1078 + 4 * 8 + 3);  // row 4 half there, row 5 missing
    Bytes padded = cut;
    // Brings the cut file back to full length with zero bytes, so it holds outright what the short
    // file must be read as.
    padded.resize(whole.size(), 0);
    for (const Program* program : {&glomph32(), &glomph25()}) {
        SCOPED_TRACE(program->name);
        TempDirectory dir;
        fixture::write_file(dir / "CUT.BMP", cut);
        fixture::write_file(dir / "PADDED.BMP", padded);
        fixture::write_file(dir / "WHOLE.BMP", whole);
        // Shift 0 is given in all three runs so that clipping cannot merge colours and hide a
        // difference between the outputs.
        EXPECT_EQ(run_program(program->path(), {"CUT.BMP", "cut.out", "0"}, dir.path()).status, 0);
        EXPECT_EQ(run_program(program->path(), {"PADDED.BMP", "padded.out", "0"}, dir.path()).status, 0);
        EXPECT_EQ(run_program(program->path(), {"WHOLE.BMP", "whole.out", "0"}, dir.path()).status, 0);
        const Bytes from_cut = fixture::read_file(dir / "cut.out");
        EXPECT_GT(from_cut.size(), 1078u);
        EXPECT_EQ(from_cut, fixture::read_file(dir / "padded.out"));
        // Without this, the equality above would also hold if the missing rows had no effect on
        // the output at all.
        EXPECT_NE(from_cut, fixture::read_file(dir / "whole.out"));  // the cut rows did matter
    }
}

}  // namespace
