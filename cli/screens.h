// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the console reducers print: banners, usage and help screens,
// progress and report formats. The programs and their tests share these.
#pragma once

#include <array>
#include <string_view>

// Help tables end with a line whose first character is '!', which is not printed.
inline constexpr std::string_view help_end_marker = "!";

// The banner has no newline of its own because print_line adds one. run_console prints it before
// it reads the command line, so it also heads the usage and help screens and every refusal.
inline constexpr std::string_view glomph32_banner =
    "GLOMPH32 v1.0 - 3:2 detail-preserving reduction of 256 color bitmaps";

// print_lines stops at a line starting with '!', and this table has none, so it prints to its end.
// The array size must follow the text: a size too large leaves empty views, which come out as
// blank lines. On overflow the status is the shift used plus one, so the default 4 returns 5.
inline constexpr std::array<std::string_view, 6> glomph32_usage_lines{
    "Usage is : \"GLOMPH32 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"",
    "For Automatic name generation...",
    "Usage is : \"GLOMPH32 [BMP256.BMP] (optional-shift (1-8))\"",
    "Output is: \"[BMP256.BMW]\"",
    "For Help : \"GLOMPH32 ?\"",
    "Returns  : 0 = Success, 1 = Invalid, 2 - 8 = Failure (suggested shift)",
};

// Twenty lines are printed; the marker is the twenty-first. Empty entries are safe as blank lines,
// since print_lines tests for empty before it looks at the first character. In the diagram each
// output pixel's weights sum to the divisor: 4+2+2+1 = 9.
inline constexpr std::array<std::string_view, 21> glomph32_help_lines{
    "Scale a 256 color bitmap to a 3:2 ratio of its original size",
    "using color averaging and a user defined color clipping ratio.",
    "The Color Scaling Algorithm applies the following convolution",
    "to the RGB gun values in the image to scale the image:",
    "",
    " Multiplier X RGB  - Sum - Divide by 9 = Average Color",
    " PIXEL                            PIXEL",
    "    _______________                  _______________",
    " R  | 4  | 2  | 4 |               R  |4+2+2+|2+4+1+|",
    " A  |____|____|___|               A  |1 /9  |2 /9  |",
    " S  | 2  | 1  | 2 |     To        S  |______|______|",
    " T  |____|____|___|               T  |2+1+4+|1+2+2+|",
    " E  | 4  | 2  | 4 |               E  |2 /9  |4 /9  |",
    " R  |____|____|___|               R  |______|______|",
    "",
    " Typically the color resolution of the result will be greater than the",
    " palette even with the fixed scale reduction. A color loss algorithm is",
    " applied to the RGB gun values after scaling. Color resolution is lost",
    " by 2's compliments, by shifting the gun value right then left.",
    " This value is set to 4 by default but is user definable.",
    help_end_marker,
};

inline constexpr std::string_view glomph25_banner =
    "GLOMPH25 v1.0 - 2:1 averaging reduction of 256 color bitmaps";

// This also answers a lone input name, because read_glomph25_words derives no output name and
// needs at least two words.
inline constexpr std::array<std::string_view, 2> glomph25_usage_lines{
    "Usage is : \"GLOMPH25 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"",
    "For Help : \"GLOMPH25 ?\"",
};

// The default of 0 quoted here must agree with read_glomph25_words, which gives 0 unless there are
// exactly three words.
inline constexpr std::array<std::string_view, 19> glomph25_help_lines{
    "Scale a 256 color bitmap to half its original size using color averaging",
    "and optionally (if requested) a user defined color clipping ratio.",
    "The Color Scaling Algorithm applies the following average sum to the RGB",
    "gun values in the image to scale the image:",
    "",
    " Sum - Divide by 4 = Average Color",
    " R  PIXEL",
    " A  -------|-------",
    " S  | RGB  +  RGB |",
    " T  ---+---|---+---     /4  = RGB",
    " E  | RGB  +  RGB |",
    " R  -------|-------",
    "",
    " Typically the color resolution of the result will be greater than the",
    " palette even with the fixed scale reduction. A color loss algorithm can be",
    " applied to the RGB gun values after scaling. Color resolution is lost by",
    " 2's compliments, by shifting the gun value right then left.",
    " This value is set to 0 by default but is user definable.",
    help_end_marker,
};

// The run's report, in the order printed.
inline constexpr const char* reading_format = "Now Reading 256 Color Windows Bitmap : %s\n";
// Printed twice: before the pass with the rows that will be read, and after finalising with the
// header's biHeight. Callers cast to long to match %ld.
inline constexpr const char* height_format = "Height %ld\n";
inline constexpr const char* width_format = "Width  %ld\n";
// No newline, so the row numbers can overwrite the seven leading spaces.
inline constexpr const char* scanline_prompt = "       <- Scanline";
// The '\r' returns to the line's start and nothing pads the number: 99 printed after 100 would
// read 990. reduce_file ends the line after the pass.
inline constexpr const char* row_number_format = "\r%d";
// Printed before the overflow check, so an overflowing run reports it too.
inline constexpr const char* input_colours_format = "Input File contains %ld colors.\n";
inline constexpr std::string_view overflow_line =
    "Not Enough Colors! Output File needs more than 256 colors!";
inline constexpr std::string_view retry_line = "Try Running Again Using The Following Command Line :";
// The shift is one above that of the failed run, and is also the exit status.
inline constexpr const char* suggestion_format = "%s %s %s %d\n";  // program, input, output, shift
// Reached only once finalise_output has returned done.
inline constexpr const char* created_format = "Output File %s created! Done!\n";
inline constexpr const char* output_colours_format = "Output File contains %ld colors.\n";
// Printed before the output is opened, since opening with "wb" would empty the input.
inline constexpr const char* same_file_format =
    "Output File %s is the input file itself! The input is left as it was. Exiting!\n";
// A stream that cannot seek and whose rows wrap back before what it has given.
inline constexpr const char* unreachable_rows_format =
    "Input File %s cannot be read: its rows lie behind what was already read! Exiting!\n";
// The error report for an empty file name, which perror would print without it.
inline constexpr const char* empty_name_error_format = "'': %s\n";
