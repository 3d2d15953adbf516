// SPDX-License-Identifier: GPL-3.0-or-later
// Inputs that cannot seek: a picture read through a pipe or a FIFO gives the
// same output bytes as the same file given by name, however its rows lie
// (cut short, after a gap, over the colour table, wrapped back into the
// header block);
// rows that wrap back behind what the stream has already given are refused
// in one line, and no output is left. Also the inputs that cannot be opened
// as files: a directory, and an empty name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_fixture.h"

using namespace glomph;

namespace {

using namespace cli_test;
using fixture::Bytes;

// `width` x 6 of many colours, so that a wrong row shows.
fixture::Picture striped_picture(std::int32_t width) {
    fixture::Picture picture = fixture::filled_picture(width, 6, 0);
    for (int i = 0; i < 256; ++i) {
        picture.colours[static_cast<std::size_t>(i)] =
            RgbTriple{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(7 * i)};
    }
    for (std::size_t i = 0; i < picture.indices.size(); ++i)
        picture.indices[i] = static_cast<std::uint8_t>(i * 37 % 251);
    return picture;
}

Bytes with_off_bits(Bytes file, std::uint32_t off_bits) {
    fixture::put_u32(file, fixture::offset::bfOffBits, off_bits);
    return file;
}

struct Input {
    const char* name;
    Bytes file;
    bool reachable;  // through a stream that cannot seek
    const char* shift = "0";
};

std::vector<Input> inputs() {
    const fixture::Picture picture = striped_picture(30);  // stride 32
    fixture::Picture after_gap = picture;
    after_gap.off_bits = 1078 + 100;
    fixture::Picture over_table = picture;
    over_table.off_bits = 54 + 4 * 16;  // rows 0..28 lie in the header block, the rest after it
    const Bytes plain = fixture::bitmap_bytes(picture);
    constexpr std::uint64_t wrap = std::uint64_t{1} << 32;
    return {
        {"rows at 1078", plain, true},
        {"rows cut short", Bytes(plain.begin(), plain.begin() + 1078 + 2 * 32 + 5), true},
        {"rows after a gap", fixture::bitmap_bytes(after_gap), true},
        {"rows over the colour table", fixture::bitmap_bytes(over_table), true},
        // Rows 0 and 1 lie past the end; rows 2..5 wrap to 60, 92, 124, 156, inside the header block.
        {"rows wrapped into the header block",
         with_off_bits(plain, static_cast<std::uint32_t>(wrap - 2 * 32 + 60)), true},
        // Stride 600: row 0 lies past the end, so the stream is read to its end;
        // row 1 wraps to 478..1077, inside the header block, and row 2 to 1078,
        // which the stream has already given.
        {"rows wrapped behind what was read",
         with_off_bits(fixture::bitmap_bytes(striped_picture(600)),
                       static_cast<std::uint32_t>(wrap - 600 - 122)),
         false, "6"},
    };
}

// How the input reaches the program: by name, through a pipe on standard
// input, or through a FIFO that a writer fills as the program reads.
struct Route {
    const char* name;
    const char* input_name;  // as the program is given it
    const char* command;     // sh -c: $0 the program, $1 the output, $2 the shift
};
constexpr Route by_name{"by name", "IN.BMP", "exec \"$0\" IN.BMP \"$1\" \"$2\""};
constexpr Route routes[] = {
    {"pipe", "/dev/stdin", "cat IN.BMP | \"$0\" /dev/stdin \"$1\" \"$2\""},
    {"FIFO", "FIFO.BMP",
     "mkfifo FIFO.BMP && { cat IN.BMP > FIFO.BMP & } && exec \"$0\" FIFO.BMP \"$1\" \"$2\""},
};

ProgramRun run_route(const Program& program, const Route& route, const Input& input,
                     const std::string& output, const TempDirectory& dir) {
    return run_program("sh", {"-c", route.command, program.path(), output, input.shift}, dir.path());
}

TEST(UnseekableInput, GivesTheSameOutputAsTheFileByName) {
    for (const Program* program : {&glomph32(), &glomph25()}) {
        for (const Input& input : inputs()) {
            for (const Route& route : routes) {
                SCOPED_TRACE(std::string(program->name) + ", " + input.name + ", " + route.name);
                TempDirectory dir;
                ASSERT_TRUE(fixture::write_file(dir / "IN.BMP", input.file));
                const ProgramRun named = run_route(*program, by_name, input, "named.out", dir);
                ASSERT_EQ(named.status, 0) << named.out;
                const ProgramRun streamed = run_route(*program, route, input, "streamed.out", dir);
                EXPECT_TRUE(same_text(streamed.err, ""));
                if (input.reachable) {
                    EXPECT_EQ(streamed.status, 0) << streamed.out;
                    EXPECT_EQ(fixture::read_file(dir / "streamed.out"),
                              fixture::read_file(dir / "named.out"));
                    continue;
                }
                EXPECT_EQ(streamed.status, 1);
                const std::string refusal =
                    std::string("Input File ") + route.input_name +
                    " cannot be read: its rows lie behind what was already read! Exiting!\n";
                ASSERT_GE(streamed.out.size(), refusal.size());
                EXPECT_TRUE(
                    same_text(streamed.out.substr(streamed.out.size() - refusal.size()), refusal));
                EXPECT_EQ(streamed.out.find("Done!"), std::string::npos);
                EXPECT_FALSE(std::filesystem::exists(dir / "streamed.out"));
            }
        }
    }
}

TEST(UnseekableInput, InputsThatAreNotFilesAreReportedAsNotOpened) {
    struct Case {
        const char* name;
        std::string input;
        std::string reported;
    } const cases[] = {
        {"a directory", "DIR.BMP", "DIR.BMP: Is a directory\n"},
        {"an empty name", "", "'': No such file or directory\n"},
    };
    for (const Program* program : {&glomph32(), &glomph25()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program->name) + ", " + c.name);
            TempDirectory dir;
            std::filesystem::create_directory(dir / "DIR.BMP");
            const ProgramRun run = run_program(program->path(), {c.input, "OUT.BMP"}, dir.path());
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(same_text(run.out, program->banner + "\n"));
            EXPECT_TRUE(same_text(run.err, c.reported));
            EXPECT_EQ(dir.names(), std::vector<std::string>{"DIR.BMP"});
        }
    }
}

}  // namespace
