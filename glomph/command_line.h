// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's command line in three steps: read with CLI11 (the options, the
// help and version texts) into the words as given; checked, the state of
// the terminals passed in, into the run's settings; and planned, one plan
// for each input file (folders scanned with -r). A bad command line ends
// the program with status 2.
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

// The command line as given, before it is checked.
struct CommandWords {
    std::vector<std::string> files;
    bool half = false;
    std::string scale;  // F or P:Q; empty without --scale
    std::string shift;  // N or auto; empty without --shift
    unsigned colours = 256;
    bool dither = false;
    bool no_dither = false;
    std::string background = "white";
    bool background_given = false;  // --background: transparency flattened in a PNG output too
    bool png = false;
    bool bmp = false;
    std::string output;     // -o
    std::string directory;  // -d
    OwnNaming naming;       // --suffix, --in-place
    bool suffix_given = false;
    bool recursive = false;
    unsigned threads = 1;
    std::string memory;
    bool memory_given = false;  // --memory, if only as ""
    bool quiet = false;
    bool verbose = false;
    JobSettings settings;  // the options that are settings as they stand
    RunSettings run;
};

// Which standard streams are terminals.
struct Terminals {
    bool standard_output = false;
    bool standard_error = false;
};

// All three steps, for the process's own terminals.
CommandLine read_command_line(int argc, char** argv);

// Reads the words: -1 to go on, else the status to end with at once (0
// after --help or --version, 2 after reporting a bad command line).
int read_command_words(int argc, char** argv, CommandWords& words);

// Checks the words and gives `command` its settings: empty, or the line
// that refuses them (after "glomph: "). `words.output` is made "-" for
// /dev/stdout.
std::string check_command_words(CommandWords& words, const Terminals& terminals, CommandLine& command);

// One plan for each input of the checked words, in order.
void plan_files(const CommandWords& words, CommandLine& command);

// The colour a --background value names: #RRGGBB, RRGGBB, #RGB, white or black.
std::optional<glomph::RgbTriple> background_colour(const std::string& text);

// The ratio a --scale value names: a decimal (1.25, 2) or a ratio P:Q
// (4:3), from 1 to 16, in lowest terms; none with the reason in `why` for
// anything else or a ratio whose P passes largest_scale_input.
std::optional<glomph::ScaleRatio> scale_ratio(const std::string& text, std::string& why);
