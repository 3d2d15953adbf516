// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's --help and --version: as the first argument either prints its
// text to standard output and ends the program with status 0, before any
// window opens and without needing a display. Any other first argument is
// the file to open (main_qt.cpp hands it to WinMain as its command line).
#pragma once

#include <optional>

// What --help prints.
inline constexpr char help_text[] =
    "Usage: WGLOMPH [FILE]\n"
    "Shows a 2-, 16- or 256-colour bitmap in a window and reduces it by 3:2\n"
    "into a 256-colour bitmap (File > Glomph).\n"
    "\n"
    "  FILE       the bitmap to open once the window is shown, as File > Open\n"
    "             would; only the first argument is used\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -display NAME, ...) may come before FILE;\n"
    "a file named like an option is given as ./--help. See man WGLOMPH.\n";

// What --version prints: the program, glomph's version, copyright and licence.
extern const char version_text[];

// When the first argument is --help or --version: prints its text and gives
// the exit status, 0, or 1 when standard output could not take it (with a
// line on standard error). Otherwise nothing.
std::optional<int> answer_help_or_version(int argc, char** argv);
