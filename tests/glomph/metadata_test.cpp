// SPDX-License-Identifier: GPL-3.0-or-later
// The chunks a PNG output keeps from a PNG input, read back by Pillow:
// colour space and text kept (compressed text too, and the text after the
// picture data), pHYs scaled to the new size (an aspect ratio kept as it
// is), tIME, the date: texts and private chunks dropped, all of them with
// --strip; the same from a pipe.
#include <gtest/gtest.h>

#include "glomph_run.h"
#include "messages.h"
#include "png_metadata.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* texts =
    "text After: the picture\n"
    "text Comment: packed packed packed packed packed packed packed packed packed packed packed "
    "packed packed packed packed packed packed packed packed packed \n"
    "text Description: caf\xc3\xa9 (fr, Beschreibung)\n"
    "text Notes: na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve "
    "na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve "
    "na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve na\xc3\xafve  "
    "(en, Anmerkungen)\n"
    "text Title: A shot\n";

TEST(Metadata, KeptScaledOrStripped) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    const std::string sample = fs::path(SAMPLE_PICTURE).replace_extension(".png").string();
    pillow({"metadata-png", sample, "icc.png", "icc"}, dir.path());
    pillow({"metadata-png", sample, "srgb.png", "srgb"}, dir.path());
    const std::string colour_chunks =
        "cHRM 00007a26000080840000fa00000080e8000075300000ea6000003a9800001770\n"
        "gAMA 0000b18f\n";
    const struct {
        std::vector<std::string> words;
        std::string said;
    } cases[] = {
        // 144 dpi is 5669 pixels a metre: 3779 (96 dpi) at 3:2, 2835 (72 dpi) at 2:1.
        {{"icc.png"},
         colour_chunks + "pHYs 3779 3779 1\n" +
             "chunks IHDR cHRM gAMA iCCP PLTE pHYs tEXt zTXt iTXt iTXt tEXt IDAT IEND\n" +
             "icc 768 00010203\n" + texts},
        {{"--half", "srgb.png"},
         std::string("sRGB 01\npHYs 2835 2835 1\n") +
             "chunks IHDR sRGB PLTE pHYs tEXt zTXt iTXt iTXt tEXt IDAT IEND\n" + texts},
        {{"--strip", "icc.png"}, "chunks IHDR PLTE IDAT IEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-f", "-o", "out.png"});
        const ProgramRun run = run_glomph(words, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(pillow({"metadata", "out.png"}, dir.path()), c.said);
    }
}

// A PNG read from a pipe keeps the same chunks, the text after the picture
// data among them, as the named file.
TEST(Metadata, APipedInputKeepsThemToo) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    pillow(
        {"metadata-png", fs::path(SAMPLE_PICTURE).replace_extension(".png").string(), "icc.png", "icc"},
        dir.path());
    ASSERT_EQ(run_glomph({"icc.png"}, dir.path()).status, 0);
    const ProgramRun run = run_program(
        "/bin/sh", {"-c", "cat icc.png | '" + glomph_program() + "' - > piped.png"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixture::read_file(dir / "piped.png"), fixture::read_file(dir / "icc-glomph.png"));
    EXPECT_NE(pillow({"metadata", "piped.png"}, dir.path()).find("text After: the picture\n"),
              std::string::npos);
}

// A pHYs of unit 0 gives the pixels' shape, not their density: both sides
// shrink alike, so it is kept as it is, where one of unit 1 is scaled.
TEST(Metadata, AnAspectRatioIsKeptAsItIs) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const struct {
        std::vector<std::string> phys;  // X, Y, unit
        const char* engine;
        std::string said;
    } cases[] = {
        {{"2", "1", "0"}, "--png", "pHYs 2 1 0\nchunks IHDR PLTE pHYs IDAT IEND\naspect 2 1\n"},
        {{"2", "1", "0"}, "--half", "pHYs 2 1 0\nchunks IHDR PLTE pHYs IDAT IEND\naspect 2 1\n"},
        {{"3000", "1500", "1"}, "--half", "pHYs 1500 750 1\nchunks IHDR PLTE pHYs IDAT IEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phys[0] + " " + c.phys[2] + " " + c.engine);
        TempDirectory dir;
        pillow({"phys-png", "in.png", c.phys[0], c.phys[1], c.phys[2]}, dir.path());
        const ProgramRun run = run_glomph({c.engine, "-o", "out.png", "in.png"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(pillow({"metadata", "out.png"}, dir.path()), c.said);
    }
}

// A damaged or malformed ancillary chunk is dropped, as PNG lets a decoder
// drop one it cannot use, and named in a -v line where it is one of the
// damaged (the decoder drops malformed chunks of kinds glomph drops anyway
// without a word): the output is the one of the picture without it. A
// damaged critical chunk still refuses the file.
TEST(Metadata, DamagedAncillaryChunksAreDroppedAndNamed) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    const std::string text = "436f6d6d656e7400686921";  // "Comment", "hi!"
    const struct {
        std::vector<std::string> chunk;  // kind, bytes in hex, where (pillow_tool.py chunk-png)
        std::string dropped;             // the -v line's list, or none
    } cases[] = {
        {{"eXIf", "", "before"}, "eXIf (empty)"},
        {{"eXIf", "", "after"}, "eXIf (empty)"},
        {{"tEXt", "", "before"}, "tEXt (empty)"},
        {{"tEXt", text, "bad-crc"}, "tEXt (bad CRC)"},
        {{"prVt", "00", "bad-crc"}, "prVt (bad CRC)"},
        {{"tEXt", "00", "before"}, "1 text chunk (malformed)"},
        {{"zTXt", "436f6d6d656e740000ffff", "after"}, "1 text chunk (malformed)"},
        {{"gAMA", "00", "before"}, "gAMA (malformed)"},
        {{"sRGB", "09", "before"}, "sRGB (malformed)"},
        {{"pHYs", "00", "before"}, "pHYs (malformed)"},
        {{"tIME", "00", "before"}, ""},
        {{"bKGD", "00", "before"}, ""},
    };
    TempDirectory dir;
    pillow({"chunk-png", "plain.png", "prVt", "00", "before"}, dir.path());
    ASSERT_EQ(run_glomph({"-o", "plain-out.png", "plain.png"}, dir.path()).status, 0);
    const Bytes plain = fixture::read_file(dir / "plain-out.png");
    ASSERT_FALSE(plain.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk[0] + " " + c.chunk[1] + " " + c.chunk[2]);
        pillow({"chunk-png", "in.png", c.chunk[0], c.chunk[1], c.chunk[2]}, dir.path());
        const ProgramRun run = run_glomph({"-v", "-f", "-o", "out.png", "in.png"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fixture::read_file(dir / "out.png"), plain);
        const std::string line =
            "glomph: in.png: " + std::string(messages::dropped_chunks) + " " + c.dropped + "\n";
        if (c.dropped.empty()) {
            EXPECT_EQ(run.err.find(std::string(messages::dropped_chunks)), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        }
    }
    pillow({"chunk-png", "in.png", "IDAT", "00", "bad-crc"}, dir.path());
    const ProgramRun critical = run_glomph({"-f", "-o", "out.png", "in.png"}, dir.path());
    EXPECT_EQ(critical.status, 1);
    EXPECT_EQ(critical.err, "glomph: in.png: damaged PNG file: invalid chunk checksum\n");
}

TEST(Metadata, TheScaleRoundsToTheNearest) {
    const struct {
        std::uint32_t in;
        ScaleRatio scale;
        std::uint32_t out;
    } cases[] = {
        {5669, {3, 2}, 3779}, {5669, {2, 1}, 2835},
        {3, {3, 2}, 2},       {4, {3, 2}, 3},
        {1, {3, 2}, 1},       {1, {2, 1}, 1},
        {0, {2, 1}, 0},       {0xFFFFFFFF, {3, 2}, 0xAAAAAAAA},
        {5669, {5, 4}, 4535}, {3, {7, 4}, 2},
        {5669, {16, 1}, 354}, {8, {16, 1}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(scaled_pixels_per_unit(c.in, c.scale), c.out) << c.in;
}

}  // namespace
}  // namespace glomph_test
