// SPDX-License-Identifier: GPL-3.0-or-later
// Running glomph, the console programs and Pillow from glomph's tests, and
// the pictures those tests build: true-colour bitmaps written byte by byte
// at the file format's offsets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "program_run.h"
#include "rgb_triple.h"

namespace glomph_test {

using cli_test::ProgramRun;
using cli_test::python_with_pillow;
using cli_test::run_program;
using fixture::Bytes;
using fixture::TempDirectory;

const std::string& glomph_program();

ProgramRun run_glomph(const std::vector<std::string>& words, const std::filesystem::path& directory);

// Starts glomph in `directory` with standard input and output on /dev/null
// and standard error on `errors`, without waiting for it; the process id,
// or -1.
pid_t start_glomph(const std::vector<std::string>& words, const std::filesystem::path& directory,
                   const std::filesystem::path& errors = "/dev/null");

// Waits (up to a minute) until the process holds a file in `directory`
// open, named or not, other than those named `besides`; whether it did.
bool wait_for_open_file_in(pid_t pid, const std::filesystem::path& directory,
                           const std::vector<std::string>& besides);

// Runs tests/glomph/pillow_tool.py with the words; a test failure when it fails.
std::string pillow(const std::vector<std::string>& words, const std::filesystem::path& directory);

// A PNG output as Pillow reads it (pillow_tool.py dump): its bit depth,
// size, palette and each pixel's colour, top row first.
struct ReadBack {
    int depth = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<glomph::RgbTriple> palette;
    std::vector<glomph::RgbTriple> pixels;
};
ReadBack read_back(const std::filesystem::path& png, const std::filesystem::path& directory);

// Writes `name`, a PNG of `width` x `height` pixels whose colour at (x, y)
// is `rgba(x, y)` (0xRRGGBBAA), through pillow_tool.py's rgba-png.
void rgba_png(const std::string& name, int width, int height,
              const std::function<std::uint32_t(int x, int y)>& rgba,
              const std::filesystem::path& directory);

// Runs glomph with the streams named in `streams` ("1", "2" or "12") on a
// pseudo-terminal (tests/glomph/terminal_run.py): `out` holds what the
// terminal got, `err` what the other streams' pipes got.
ProgramRun run_glomph_on_terminal(const std::string& streams, const std::vector<std::string>& words,
                                  const std::filesystem::path& directory);

// A 24- or 32-bit bitmap: pixels top row first, alpha used only at 32 bits
// (then written with bit-field masks red, green, blue, alpha and a
// 56-byte info header). Stored bottom-up unless `top_down`.
struct ColourPixel {
    glomph::RgbTriple colour;
    std::uint8_t alpha = 255;
};
Bytes true_colour_bmp(int width, int height, const std::vector<ColourPixel>& top_first,
                      int bit_count = 24, bool top_down = false);

// The sample screen shot shipped with the project.
std::filesystem::path sample_picture();

}  // namespace glomph_test
