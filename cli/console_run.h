// SPDX-License-Identifier: GPL-3.0-or-later
// The one console run that GLOMPH32 and GLOMPH25 share: read the command
// line through the program's own rules, check the input's header, reduce
// with the program's engine, then finalise or report the overflow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "reduction_run.h"

// What a command line asks for.
struct ConsoleCommand {
    enum class Action : std::uint8_t { usage, help, reduce };
    Action action;
    std::string input_name;
    std::string output_name;
    std::int16_t clip_shift;  // never below 0
};

// Everything in which the two programs differ.
struct ConsoleProgram {
    std::string_view name;  // the program name, as printed in the suggested command line
    std::string_view banner;
    std::span<const std::string_view> usage_lines;
    std::span<const std::string_view> help_lines;  // ends with a line starting with '!'
    glomph::Engine engine;
    // The program's own command-line forms, for every word list but the
    // single word beginning with '?', which always asks for help.
    ConsoleCommand (*read_command_line)(std::span<const char* const> words);
};

// The decimal value of a word as the standard library's conversion gives it
// (blanks skipped, optional sign, digits up to the first non-digit, 0 when
// none), taken as a signed 16-bit number.
std::int16_t decimal_value(const char* word);

// A shift typed on the command line: below 0 acts as 0.
std::int16_t usable_shift(std::int16_t value);

// Runs the program on the words after its name; gives the exit status.
int run_console(const ConsoleProgram& program, std::span<const char* const> words);

// main() of a console program.
int console_main(const ConsoleProgram& program, int argc, char** argv);
