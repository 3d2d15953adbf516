// SPDX-License-Identifier: GPL-3.0-or-later
// What the console tests share: the two programs as a table, the texts they
// are expected to print, and a picture whose output shows the clipping
// shift that was used.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap_fixture.h"
#include "program_run.h"

namespace cli_test {

struct Program {
    const char* name;  // as printed in the suggested command line
    const std::string& (*path)();
    std::string banner;
    std::vector<std::string> usage_lines;
    std::vector<std::string> help_lines;  // without the end marker
};

const Program& glomph32();
const Program& glomph25();

// Banner plus lines, each ended by a newline.
std::string screen(const Program& program, const std::vector<std::string>& lines);

// A 6 x 6 picture of white (index 1): its output's palette entry 0 is white
// with the lowest `shift` bits of each gun cleared.
fixture::Picture white_picture();

// The shift an output of white_picture was made with, read from its palette:
// 0 to 7, or 8 when every gun came out 0 (any shift of 8 and more).
int shift_seen(const fixture::Bytes& output);
inline constexpr int all_black = 8;

// Whether a program printed exactly `expected`; on a difference it shows
// where, with a short stretch of both texts (blanks, carriage returns and
// newlines made visible), however long the texts are.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected);

}  // namespace cli_test
