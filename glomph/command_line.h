// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's command line, read with CLI11: the options, the help and
// version texts, and one plan for each input file (folders scanned with -r).
// A bad command line ends the program with status 2.
#pragma once

#include <vector>

#include "file_job.h"
#include "runner.h"

struct CommandLine {
    JobSettings settings;
    RunSettings run;
    std::vector<FilePlan> plans;    // one for each input, in order
    std::size_t scan_failures = 0;  // folders that could not be read in full, each reported
    int exit_status = -1;           // 0 or more: end at once with it (help, version, a bad command line)
};

CommandLine read_command_line(int argc, char** argv);

// The colour a --background value names: #RRGGBB, RRGGBB, #RGB, white or black.
std::optional<RgbTriple> background_colour(const std::string& text);

// The ratio a --scale value names: a decimal (1.25, 2) or a ratio P:Q
// (4:3), from 1 to 16, in lowest terms; none with the reason in `why` for
// anything else or a ratio whose P passes largest_scale_input.
std::optional<ScaleRatio> scale_ratio(const std::string& text, std::string& why);
