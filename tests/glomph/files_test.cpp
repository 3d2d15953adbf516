// SPDX-License-Identifier: GPL-3.0-or-later
// glomph and the files around it: outputs that exist or are the input,
// standard input and output as `-`,
// bad inputs each reported in one line with the name, a folder with one
// broken file among good ones, the --json report, FIFO inputs read as a
// stream, and no temporary left behind when the process is interrupted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "fifo_writer.h"
#include "glomph_run.h"
#include "messages.h"

using namespace glomph;

extern char** environ;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// The width a written PNG (its IHDR) or BMP (biWidth) gives; 0 for a file too short for either.
std::uint32_t picture_width(const Bytes& written) {
    if (written.size() <= 26) return 0;
    if (written[0] == 0x89) return std::uint32_t{written[18]} * 256 + written[19];
    return fixture::u32_at(written, fixture::offset::biWidth);
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The names in the folder other than the ones the test made.
std::vector<std::string> new_names(const TempDirectory& dir, const std::vector<std::string>& made) {
    std::vector<std::string> names;
    for (const std::string& name : dir.names()) {
        if (std::find(made.begin(), made.end(), name) == made.end()) names.push_back(name);
    }
    return names;
}

TEST(Outputs, AnExistingOutputIsKeptUnlessForced) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "in.bmp");
    const Bytes old{'o', 'l', 'd'};
    ASSERT_TRUE(fixture::write_file(dir / "in-glomph.bmp", old));
    const ProgramRun kept = run_glomph({"in.bmp"}, dir.path());
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("glomph: in.bmp: in-glomph.bmp already exists (--force replaces it, "
                            "--skip-existing leaves it)\n"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(fixture::read_file(dir / "in-glomph.bmp"), old);

    const ProgramRun forced = run_glomph({"--force", "in.bmp"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(fixture::read_file(dir / "in-glomph.bmp").size(), 1078u + 400u * 536u);
    EXPECT_EQ(new_names(dir, {"in.bmp", "in-glomph.bmp"}), std::vector<std::string>{});
}

TEST(Outputs, AnOutputThatIsTheInputIsRefusedEvenWhenForced) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "in.bmp");
    fs::create_hard_link(dir / "in.bmp", dir / "link.bmp");
    for (const char* name : {"in.bmp", "./in.bmp", "link.bmp"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = run_glomph({"--force", "-o", name, "in.bmp"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is the input itself"), std::string::npos) << run.err;
        EXPECT_EQ(fixture::read_file(dir / "in.bmp"), fixture::read_file(sample_picture()));
    }
}

// Two inputs of one run that would write one output: the later one (in
// command-line and scan order) is refused before any file is reduced, with
// or without --force, and the earlier one (the sample, 533 pixels wide
// reduced; every later one is a small picture) is written; the others go on.
TEST(Outputs, TheLaterOfTwoInputsWithOneOutputIsRefused) {
    TempDirectory dir;
    const Bytes small_bmp = true_colour_bmp(30, 30, std::vector<ColourPixel>(900, {{10, 20, 30}}));
    for (const char* folder : {"x", "y", "shots"}) fs::create_directories(dir / folder);
    for (const char* name : {"a.bmp", "x/s.bmp", "s.bmp", "shots/a.bmp", "other.bmp"})
        fs::copy_file(sample_picture(), dir / name);
    for (const char* name : {"y/s.bmp", "s.png", "small.bmp"})
        ASSERT_TRUE(fixture::write_file(dir / name, small_bmp));
    ASSERT_EQ(run_glomph({"--png", "-o", "a.png", "small.bmp"}, dir.path()).status, 0);
    fs::copy_file(dir / "a.png", dir / "shots" / "a.png");

    const struct {
        const char* name;
        std::vector<std::string> words;
        const char* later;
        const char* shared;
        const char* earlier;
    } cases[] = {
        {"a.bmp and a.png with --png", {"--png", "a.bmp", "a.png"}, "a.png", "a-glomph.png", "a.bmp"},
        {"the same, forced", {"-f", "--png", "a.bmp", "a.png"}, "a.png", "a-glomph.png", "a.bmp"},
        {"one base name in two folders with -d",
         {"-d", "out", "x/s.bmp", "./y/../y/s.bmp"},
         "./y/../y/s.bmp",
         "out/s-glomph.bmp",
         "x/s.bmp"},
        {"a BMP named .png writes a BMP", {"s.bmp", "s.png"}, "s.png", "s-glomph.bmp", "s.bmp"},
        {"a folder scan, sorted",
         {"--png", "-r", "shots"},
         "shots/a.png",
         "shots/a-glomph.png",
         "shots/a.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-v", "-j", "3", "--json", "other.bmp"});
        const ProgramRun run = run_glomph(words, dir.path());
        EXPECT_EQ(run.status, 1);
        const std::string message =
            std::string(c.shared) + " " + std::string(messages::output_also_of) + " " + c.earlier;
        EXPECT_NE(run.err.find("glomph: " + std::string(c.later) + ": " + message + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("glomph: 2 of 3 files reduced, 0 skipped, 1 failed"), std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("{\"name\": \"" + std::string(c.later) + "\", \"output\": \"" + c.shared +
                               "\""),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"status\": \"failed\", \"message\": \"" + message + "\"}"),
                  std::string::npos)
            << run.out;
        const Bytes written = fixture::read_file(dir / c.shared);
        EXPECT_EQ(picture_width(written), 533u);
        std::vector<fs::path> outputs;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.path().stem().string().ends_with("-glomph")) outputs.push_back(entry.path());
        }
        for (const fs::path& output : outputs) fs::remove(output);
        fs::remove_all(dir / "out");
    }

    // Outputs that differ only in their extension are not shared.
    const ProgramRun own_formats = run_glomph({"a.bmp", "a.png"}, dir.path());
    EXPECT_EQ(own_formats.status, 0) << own_formats.err;
    EXPECT_TRUE(fs::exists(dir / "a-glomph.bmp") && fs::exists(dir / "a-glomph.png"));
}

// Each bad input: status 1, one line naming the file, no file left behind.
// An input that another job of the run writes (it would be read as it is
// rewritten) is refused before any file is reduced, whichever comes first
// on the command line; its writer (the sample, 533 pixels wide reduced)
// and the others go on.
TEST(Outputs, AnInputThatAnotherJobWritesIsRefused) {
    TempDirectory dir;
    const Bytes small_bmp = true_colour_bmp(30, 30, std::vector<ColourPixel>(900, {{10, 20, 30}}));
    fs::copy_file(sample_picture(), dir / "p0.bmp");
    fs::copy_file(sample_picture(), dir / "other.bmp");
    fs::create_directories(dir / "out");
    const struct {
        const char* name;
        std::vector<std::string> words;
        const char* input;  // also the output of p0.bmp
    } cases[] = {
        {"the output after its writer", {"p0.bmp", "p0-glomph.bmp"}, "p0-glomph.bmp"},
        {"the output before its writer", {"p0-glomph.bmp", "p0.bmp"}, "p0-glomph.bmp"},
        {"into a folder", {"-d", "out", "p0.bmp", "out/p0-glomph.bmp"}, "out/p0-glomph.bmp"},
        {"as a PNG", {"--png", "./p0-glomph.png", "p0.bmp"}, "./p0-glomph.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture::write_file(dir / c.input, small_bmp));
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-v", "-f", "-j", "2", "other.bmp"});
        const ProgramRun run = run_glomph(words, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("glomph: " + std::string(c.input) + ": " + c.input + " " +
                               std::string(messages::input_output_of) + " p0.bmp\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("glomph: 2 of 3 files reduced, 0 skipped, 1 failed"), std::string::npos)
            << run.err;
        const Bytes written = fixture::read_file(dir / c.input);
        EXPECT_EQ(picture_width(written), 533u);
        const fs::path refused_own = dir / fs::path(c.input).parent_path() / fs::path(c.input).stem();
        for (const char* extension : {"-glomph.bmp", "-glomph.png"})
            EXPECT_FALSE(fs::exists(refused_own.string() + extension)) << extension;
    }
}

// A rerun over the same files with --skip-existing reduces only the new
// one: every existing output keeps its bytes, file and time, the run ends
// with status 0, and the report and summary count the skipped files.
TEST(Outputs, ARerunWithSkipExistingDoesOnlyTheNewFiles) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "a.bmp");
    fs::copy_file(sample_picture(), dir / "b.bmp");
    ASSERT_EQ(run_glomph({"a.bmp", "b.bmp"}, dir.path()).status, 0);
    fs::copy_file(sample_picture(), dir / "c.bmp");
    struct stat before[2]{};
    const char* kept[] = {"a-glomph.bmp", "b-glomph.bmp"};
    for (int i = 0; i < 2; ++i) {
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001: a rewrite shows
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / kept[i]).c_str(), long_ago, 0), 0);
        ASSERT_EQ(stat((dir / kept[i]).c_str(), &before[i]), 0);
    }
    const Bytes reduced = fixture::read_file(dir / "a-glomph.bmp");

    const ProgramRun run =
        run_glomph({"--skip-existing", "-v", "--json", "a.bmp", "b.bmp", "c.bmp"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("glomph: a.bmp: a-glomph.bmp already exists, skipped\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("glomph: 1 of 3 files reduced, 2 skipped, 0 failed"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
    EXPECT_NE(run.out.find("\"name\": \"b.bmp\", \"output\": \"b-glomph.bmp\", \"size_in\": 0, "
                           "\"size_out\": 0, \"shift\": null, \"colours\": null, \"palette\": null, "
                           "\"psnr\": null, \"status\": \"skipped\""),
              std::string::npos)
        << run.out;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kept[i]);
        struct stat after {};
        ASSERT_EQ(stat((dir / kept[i]).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
        EXPECT_EQ(fixture::read_file(dir / kept[i]), reduced);
    }
    EXPECT_EQ(fixture::read_file(dir / "c-glomph.bmp"), reduced);
    EXPECT_EQ(
        new_names(dir, {"a.bmp", "b.bmp", "c.bmp", "a-glomph.bmp", "b-glomph.bmp", "c-glomph.bmp"}),
        std::vector<std::string>{});
}

// `-` through real pipes: standard input in, standard output out, each
// with the bytes the named files' run writes; the temporary behind
// standard output (in TMPDIR) is gone after.
TEST(StandardStreams, PipesCarryTheNamedFilesBytes) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "p.bmp");
    fs::copy_file(fs::path(SAMPLE_PICTURE).replace_extension(".png"), dir / "s.png");
    fs::create_directories(dir / "tmp");
    ASSERT_EQ(run_glomph({"p.bmp", "s.png"}, dir.path()).status, 0);
    ASSERT_EQ(run_glomph({"--png", "-o", "p-as.png", "p.bmp"}, dir.path()).status, 0);
    const std::string glomph = "TMPDIR=tmp '" + glomph_program() + "'";
    const struct {
        std::string command;
        const char* same_as;
        const char* written = "out";
    } cases[] = {
        {"cat p.bmp | " + glomph + " - > out", "p-glomph.bmp"},
        {"cat s.png | " + glomph + " - | cat > out", "s-glomph.png"},
        {"cat p.bmp | " + glomph + " --png - | cat > out", "p-as.png"},
        {glomph + " -o - p.bmp | cat > out", "p-glomph.bmp"},
        {glomph + " -o - --png p.bmp | cat > out", "p-as.png"},
        {glomph + " -o /dev/stdout s.png | cat > out", "s-glomph.png"},
        {"cat p.bmp | " + glomph + " -o named.png -", "p-as.png", "named.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramRun run = run_program("/bin/sh", {"-c", c.command}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(fixture::read_file(dir / c.written), fixture::read_file(dir / c.same_as));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        fs::remove(dir / c.written);
    }
}

// Standard output on a terminal is no place for a picture: nothing is read.
TEST(StandardStreams, ATerminalIsRefusedAsTheOutput) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 is not installed";
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "p.bmp");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-o", "-", "p.bmp"}, std::vector<std::string>{"-"}}) {
        SCOPED_TRACE(words.front());
        const ProgramRun run = run_glomph_on_terminal("1", words, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("glomph: standard output is a terminal"), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"p.bmp"});
    }
}

// Without --force an output that exists is not rewritten, so an input that
// is that output (a second `glomph *.bmp`) is skipped, neither refused as
// written in this run nor reduced again; with --skip-existing the run ends
// with status 0.
TEST(Outputs, AnExistingOutputGivenAsInputIsSkippedWithoutForce) {
    const struct {
        std::vector<std::string> words;
        int status;
        const char* writer_line;
    } cases[] = {
        {{},
         1,
         "glomph: p0.bmp: p0-glomph.bmp already exists (--force replaces it, --skip-existing "
         "leaves it)\n"},
        {{"--skip-existing"}, 0, "glomph: p0.bmp: p0-glomph.bmp already exists, skipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TempDirectory dir;
        fs::copy_file(sample_picture(), dir / "p0.bmp");
        ASSERT_EQ(run_glomph({"p0.bmp"}, dir.path()).status, 0);
        const Bytes first = fixture::read_file(dir / "p0-glomph.bmp");
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-v", "p0.bmp", "p0-glomph.bmp"});
        const ProgramRun run = run_glomph(words, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.writer_line), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("glomph: p0-glomph.bmp: p0-glomph.bmp " +
                               std::string(messages::input_kept_output_of) + " p0.bmp, skipped\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(messages::input_output_of), std::string::npos) << run.err;
        EXPECT_EQ(fixture::read_file(dir / "p0-glomph.bmp"), first);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"p0-glomph.bmp", "p0.bmp"}));
    }
}

// An output name within 8 bytes of the longest a folder holds still gets
// a temporary (its name cut short) and is written.
TEST(Outputs, ANameNearTheLongestIsWritten) {
    TempDirectory dir;
    std::string stem;
    for (int i = 0; i < 120; ++i) stem += "\xc3\xa9";  // 240 bytes: the output name is 251
    fs::copy_file(sample_picture(), dir / (stem + ".bmp"));
    const ProgramRun run = run_glomph({stem + ".bmp"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(new_names(dir, {stem + ".bmp"}), std::vector<std::string>{stem + "-glomph.bmp"});
    EXPECT_EQ(fixture::read_file(dir / (stem + "-glomph.bmp")).size(), 1078u + 400u * 536u);
}

TEST(BadInputs, EachGetsOneLineWithItsNameAndLeavesNothing) {
    Bytes truncated_bmp = fixture::read_file(sample_picture());
    truncated_bmp.resize(5000);
    Bytes huge_bmp = fixture::read_file(sample_picture());
    fixture::put_u32(huge_bmp, fixture::offset::biWidth, 40000);
    Bytes many_pixels_bmp = huge_bmp;
    fixture::put_u32(many_pixels_bmp, fixture::offset::biWidth, 30000);
    fixture::put_u32(many_pixels_bmp, fixture::offset::biHeight, 30000);
    Bytes rle_bmp = fixture::read_file(sample_picture());
    fixture::put_u32(rle_bmp, fixture::offset::biCompression, 1);
    Bytes sixteen_bit = fixture::read_file(sample_picture());
    fixture::put_u16(sixteen_bit, fixture::offset::biBitCount, 16);
    // A PNG signature and IHDR claiming 100000 x 10, then nothing.
    const Bytes huge_png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                         13,   'I', 'H', 'D', 'R',  0,    1,    0x86, 0xA0, 0,    0,
                         0,    10,  8,   2,   0,    0,    0,    0x64, 0x3B, 0x7A, 0x2C};
    // A header claiming 30000 x 8000 pixels in a file of 2000 bytes, and
    // the sample one byte short of its last row.
    Bytes claiming_bmp = fixture::read_file(sample_picture());
    claiming_bmp.resize(2000);
    fixture::put_u32(claiming_bmp, fixture::offset::biWidth, 30000);
    fixture::put_u32(claiming_bmp, fixture::offset::biHeight, 8000);
    Bytes one_short_bmp = fixture::read_file(sample_picture());
    one_short_bmp.pop_back();
    // Signature, IHDR claiming 16384 x 16384 interlaced RGB (a 768 MiB
    // decode buffer), IEND.
    const Bytes claiming_png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,    13,
                             'I',  'H', 'D', 'R', 0,    0,    0x40, 0,    0,    0, 0x40, 0,
                             8,    2,   0,   0,   1,    0x51, 0xAD, 0xB7, 0x45, 0, 0,    0,
                             0,    'I', 'E', 'N', 'D',  0xAE, 0x42, 0x60, 0x82};
    Bytes damaged_png;
    {
        TempDirectory scratch;
        fs::copy_file(sample_picture(), scratch / "s.bmp");
        ASSERT_EQ(run_glomph({"--png", "s.bmp"}, scratch.path()).status, 0);
        damaged_png = fixture::read_file(scratch / "s-glomph.png");
        damaged_png[damaged_png.size() / 2] ^= 0x55;  // inside the picture data: its checksum fails
    }
    const struct {
        const char* name;
        Bytes bytes;
        std::string_view message;
    } cases[] = {
        {"empty.bmp", {}, "empty file"},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}, "not a PNG or BMP picture"},
        {"truncated.bmp", truncated_bmp, "truncated BMP"},
        {"wide.bmp", huge_bmp, "40000 x 600 pixels is larger than glomph takes"},
        {"many.bmp", many_pixels_bmp, "30000 x 30000 pixels is larger than glomph takes"},
        {"rle.bmp", rle_bmp, "compressed BMP is not supported"},
        {"sixteen.bmp", sixteen_bit, "16 bits per pixel is not supported"},
        {"huge.png", huge_png, "100000 x 10 pixels is larger than glomph takes"},
        {"claims.bmp", claiming_bmp, messages::bmp_shorter_than_rows},
        {"one-short.bmp", one_short_bmp, messages::bmp_shorter_than_rows},
        {"claims.png", claiming_png, messages::png_shorter_than_rows},
        {"damaged.png", damaged_png, "damaged PNG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        ASSERT_TRUE(fixture::write_file(dir / c.name, c.bytes));
        const ProgramRun run = run_glomph({c.name}, dir.path());
        EXPECT_EQ(run.status, 1);
        const std::string line = std::string("glomph: ") + c.name + ": ";
        ASSERT_EQ(run.err.find(line), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(count_lines(run.err), 1u) << run.err;  // the line alone: no summary off a terminal
        EXPECT_EQ(new_names(dir, {c.name}), std::vector<std::string>{});
    }
}

// A regular file is refused as too short for its header only when no
// deflate data of its length could hold the rows: a black picture packed
// as tightly as zlib packs it (near 1000:1) is reduced, plainly stored and
// interlaced, from a file and from a FIFO; its first 300 bytes are refused.
TEST(BadInputs, APngIsTooShortOnlyWhenDeflateCannotHoldItsRows) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    for (const char* interlace : {"0", "1"}) {
        SCOPED_TRACE(interlace);
        TempDirectory dir;
        pillow({"zero-png", "black.png", "4096", "4096", interlace}, dir.path());
        const Bytes black = fixture::read_file(dir / "black.png");
        ASSERT_LT(black.size(), 2200u);  // 2 MiB of rows and their filter bytes

        const ProgramRun whole = run_glomph({"--json", "black.png"}, dir.path());
        EXPECT_EQ(whole.status, 0) << whole.err;
        EXPECT_NE(whole.out.find("\"colours\": 1,"), std::string::npos) << whole.out;
        fixture::FifoWriter writer(dir / "black.fifo", black);
        const ProgramRun fifo = run_glomph({"-o", "fifo.png", "black.fifo"}, dir.path());
        EXPECT_EQ(fifo.status, 0) << fifo.err;
        EXPECT_EQ(fixture::read_file(dir / "fifo.png"), fixture::read_file(dir / "black-glomph.png"));

        ASSERT_TRUE(fixture::write_file(dir / "cut.png", Bytes(black.begin(), black.begin() + 300)));
        const ProgramRun cut = run_glomph({"cut.png"}, dir.path());
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.err.find("glomph: cut.png: " + std::string(messages::png_shorter_than_rows) +
                               " (300 bytes for 4096 x 4096)\n"),
                  0u)
            << cut.err;
    }
}

TEST(BadInputs, MissingFileAndDirectoryAreNamed) {
    TempDirectory dir;
    fs::create_directory(dir / "folder.png");
    const ProgramRun missing = run_glomph({"missing.png"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find("glomph: missing.png: No such file or directory\n"), 0u) << missing.err;
    const ProgramRun folder = run_glomph({"folder.png"}, dir.path());
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err.find("glomph: folder.png: is a directory"), 0u) << folder.err;
}

// A folder of good pictures with a broken one: the broken one is reported
// by name, the others are reduced; outputs of an earlier run, other files,
// and FIFOs are not taken; a link to a picture is.
TEST(Folders, OneBrokenFileAmongGoodOnes) {
    TempDirectory dir;
    fs::create_directories(dir / "shots" / "deeper");
    fs::copy_file(sample_picture(), dir / "shots" / "a.BMP");
    fs::copy_file(sample_picture(), dir / "shots" / "deeper" / "c.bmp");
    ASSERT_TRUE(fixture::write_file(dir / "shots" / "b.png",
                                    {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}));
    fs::copy_file(sample_picture(), dir / "shots" / "old-glomph.bmp");
    fs::copy_file(sample_picture(), dir / "shots" / "notes.txt");
    fs::create_symlink("a.BMP", dir / "shots" / "link.bmp");
    ASSERT_EQ(mkfifo((dir / "shots" / "pipe.png").c_str(), 0600), 0);

    const ProgramRun run = run_glomph({"-v", "-j", "3", "--json", "-r", "shots"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("glomph: shots/b.png: truncated PNG file\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("glomph: 3 of 4 files reduced, 0 skipped, 1 failed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("glomph: shots/pipe.png: not a regular file, skipped\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(count_lines(run.out), 4u) << run.out;
    const Bytes sample_output = fixture::read_file(dir / "shots" / "a-glomph.bmp");
    EXPECT_EQ(sample_output.size(), 1078u + 400u * 536u);
    EXPECT_EQ(fixture::read_file(dir / "shots" / "deeper" / "c-glomph.bmp"), sample_output);
    EXPECT_FALSE(fs::exists(dir / "shots" / "b-glomph.png"));
    EXPECT_FALSE(fs::exists(dir / "shots" / "old-glomph-glomph.bmp"));
    EXPECT_EQ(fixture::read_file(dir / "shots" / "link-glomph.bmp"), sample_output);

    // Again, into another folder: the layout below the scanned folder is kept.
    const ProgramRun again = run_glomph({"-r", "shots", "-d", "out"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(fixture::read_file(dir / "out" / "a-glomph.bmp"), sample_output);
    EXPECT_EQ(fixture::read_file(dir / "out" / "deeper" / "c-glomph.bmp"), sample_output);
}

// One object per line that Python's json module reads, with every field;
// a name with a quote, a control character and a byte that is not UTF-8
// comes back as it is on disk (surrogateescape).
TEST(JsonReport, OneObjectPerFileWithEveryField) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 is not installed";
    TempDirectory dir;
    const std::string odd_name = std::string("q\"t\x01\xff") + ".bmp";
    fs::copy_file(sample_picture(), dir / odd_name);
    ASSERT_TRUE(fixture::write_file(dir / "bad.bmp", {'B', 'M'}));
    const ProgramRun run =
        run_glomph({"--json", "--shift", "auto", "-j", "1", odd_name, "bad.bmp"}, dir.path());
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(fixture::write_file(dir / "report.json", Bytes(run.out.begin(), run.out.end())));
    const char* script =
        "import json, os, sys\n"
        "for line in open('report.json', encoding='utf-8'):\n"
        "    r = json.loads(line)\n"
        "    name = os.fsencode(r['name']).hex()\n"
        "    print(name, r['output'] and os.fsencode(r['output']).hex(), r['size_in'], r['size_out'], "
        "r['shift'],\n"
        "          r['colours'], r['palette'], type(r['psnr']).__name__, r['status'], r['message'])\n";
    const ProgramRun parsed = run_program(python_with_pillow(), {"-c", script}, dir.path());
    ASSERT_EQ(parsed.status, 0) << parsed.err << run.out;
    const auto hex = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    const std::uintmax_t output_size =
        fs::file_size(dir / (std::string("q\"t\x01\xff") + "-glomph.bmp"));
    EXPECT_EQ(parsed.out, hex(odd_name) + " " + hex(std::string("q\"t\x01\xff") + "-glomph.bmp") +
                              " 481078 " + std::to_string(output_size) + " 4 213 shift 4 float ok \n" +
                              hex("bad.bmp") +
                              " None 2 0 None None None NoneType failed truncated BMP file header\n");
}

// A reader of the --json report that goes after its first byte: the files
// are still reduced and renamed into place, no temporary is left, and the
// status is 1 since the report is lost. The FIFO's picture is given only
// once the reader has gone, so its report line meets the closed pipe.
TEST(JsonReport, AReaderThatGoesEarlyLosesTheReportButNoFile) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "p0.bmp");
    fs::copy_file(sample_picture(), dir / "p1.bmp");
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    int out_pipe[2];
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::vector<std::string> words{glomph_program(), "--json", "-j2", "p0.bmp", "in.fifo", "p1.bmp"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, glomph_program().c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);

    char first = 0;
    EXPECT_EQ(read(out_pipe[0], &first, 1), 1);
    EXPECT_EQ(first, '{');
    close(out_pipe[0]);

    // Glomph has the FIFO open for reading by now or soon: wait (generously) for it.
    const Bytes picture = fixture::read_file(sample_picture());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fifo = -1;
    while (fifo < 0 && std::chrono::steady_clock::now() < deadline) {
        fifo = open((dir / "in.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fifo, 0) << "glomph never opened the FIFO";
    ASSERT_EQ(fcntl(fifo, F_SETFL, 0), 0);
    std::signal(SIGPIPE, SIG_IGN);  // should glomph go first, the test is told by an error
    std::size_t sent = 0;
    while (sent < picture.size()) {
        const ssize_t put = write(fifo, picture.data() + sent, picture.size() - sent);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
    }
    close(fifo);
    EXPECT_EQ(sent, picture.size());

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::vector<std::string> made{"p0.bmp", "p1.bmp", "in.fifo"};
    EXPECT_EQ(new_names(dir, made),
              (std::vector<std::string>{"in-glomph.bmp", "p0-glomph.bmp", "p1-glomph.bmp"}));
    const Bytes reduced = fixture::read_file(dir / "p0-glomph.bmp");
    for (const char* name : {"p1-glomph.bmp", "in-glomph.bmp"})
        EXPECT_EQ(fixture::read_file(dir / name), reduced) << name;
    EXPECT_EQ(reduced.size(), 1078u + 400u * 536u);
}

TEST(Fifo, IsReadAsAStream) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "in.bmp");
    ASSERT_EQ(run_glomph({"-o", "file.bmp", "in.bmp"}, dir.path()).status, 0);
    fixture::FifoWriter writer(dir / "in.fifo", fixture::read_file(sample_picture()));
    const ProgramRun run = run_glomph({"-o", "fifo.bmp", "in.fifo"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixture::read_file(dir / "fifo.bmp"), fixture::read_file(dir / "file.bmp"));
}

// Killed while it waits for the rest of a FIFO's picture, glomph removes
// its temporary (where it has a name) and ends by the signal; nothing
// stays in the folder.
TEST(Fifo, AnInterruptLeavesNoTemporary) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDirectory dir;
        Bytes start = fixture::read_file(sample_picture());
        start.resize(1078 + 10 * 800);
        fixture::FifoWriter writer(dir / "in.fifo", start, fixture::FifoWriter::Then::hold_open);

        const pid_t pid = start_glomph({"-o", "out.png", "in.fifo"}, dir.path());
        ASSERT_GT(pid, 0);
        // Wait (generously) for the temporary to be open, then interrupt.
        EXPECT_TRUE(wait_for_open_file_in(pid, dir.path(), {"in.fifo"}));
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(new_names(dir, {"in.fifo"}), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace glomph_test
