// SPDX-License-Identifier: GPL-3.0-or-later
// Every command-line form of GLOMPH32 and GLOMPH25 run through the built
// programs: which screen they show, the exit status, which output file
// appears, and the shift it was made with, read from the output's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace cli_test;

// Pins down how each program tells its words apart: what it takes as an input, an output name, a
// shift or a call for a screen. Each table row pairs a list of words with an outcome; check_form
// runs it in a fresh directory holding one white picture, then compares the status, the texts and
// the directory listing. The white picture makes the shift visible, since shift_seen recovers it
// from the first palette entry of the output. Rows share no files, so their order does not matter.
enum class Outcome { usage, help, reduced, no_input };

struct FormCase {
    const char* name;
    // The arguments after the program's name; an empty list is a run with no words at all.
    std::vector<std::string> words;
    Outcome outcome;
    std::string output;  // the file that the run leaves beside the input
    int shift = 0;       // seen in that output
    // Relative to the temporary directory, and it may lie in a subdirectory, as img.v2/PIC.BMP
    // does.
    std::string input = "PIC.BMP";
};

std::string join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += "[" + word + "]";
    return text;
}

void check_form(const Program& program, const FormCase& c) {
    SCOPED_TRACE(std::string(program.name) + " " + c.name + " " + join(c.words));
    TempDirectory dir;
    std::filesystem::create_directories((dir / c.input).parent_path());
    const fixture::Bytes input = fixture::bitmap_bytes(white_picture());
    fixture::write_file(dir / c.input, input);
    // Taken after the input is written, so that it lists the input, or its top directory, and the
    // comparison at the end shows only what the run itself added.
    const std::vector<std::string> before = dir.names();

    // The temporary directory is the working directory, so relative names among the words resolve
    // there and a stray output shows up in its listing.
    const ProgramRun run = run_program(program.path(), c.words, dir.path());

    std::vector<std::string> expected_names = before;
    switch (c.outcome) {
    case Outcome::usage:
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_text(run.out, screen(program, program.usage_lines)));
        EXPECT_TRUE(same_text(run.err, ""));
        break;
    case Outcome::help:
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_text(run.out, screen(program, program.help_lines)));
        EXPECT_TRUE(same_text(run.err, ""));
        break;
    // The banner still goes to standard output; only the system's message, led by the first word,
    // goes to standard error.
    case Outcome::no_input:
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_text(run.out, program.banner + "\n"));
        EXPECT_TRUE(same_text(run.err, c.words.at(0) + ": No such file or directory\n"));
        break;
    case Outcome::reduced: {
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_text(run.err, ""));
        // Only the closing line is looked for here, because the rest of the report depends on the
        // picture and not on the form of the command line.
        EXPECT_NE(run.out.find("Output File " + c.output + " created! Done!\n"), std::string::npos)
            << run.out;
        const fixture::Bytes output = fixture::read_file(dir / c.output);
        EXPECT_EQ(shift_seen(output), c.shift);
        expected_names.push_back(c.output);
        // names() returns a sorted list, so the added name must be sorted in: img.bmw belongs
        // before img.v2, although it was pushed last.
        std::sort(expected_names.begin(), expected_names.end());
        break;
    }
    }
    // Checked for every outcome: after a usage, help or missing input run the listing must be
    // exactly what it was before.
    EXPECT_EQ(dir.names(), expected_names);
    EXPECT_EQ(fixture::read_file(dir / c.input), input);
}

// With two words, a second word that is one digit from 1 to 8 is the shift, and anything else,
// such as 0, 9 or 06, is an output name. With three words the second is a name even if it is a
// digit. A third word wraps at 16 bits: 65541 - 65536 = 5.
TEST(Glomph32CommandLine, EveryForm) {
    const FormCase cases[] = {
        {"no words", {}, Outcome::usage, ""},
        {"help", {"?"}, Outcome::help, ""},
        {"help, any word starting with ?", {"?xyz"}, Outcome::help, ""},
        {"? and a second word open an input named ?", {"?", "OUT.BMP"}, Outcome::no_input, ""},
        {"input alone: derived name, shift 4", {"PIC.BMP"}, Outcome::reduced, "PIC.bmw", 4},
        {"input and a shift", {"PIC.BMP", "6"}, Outcome::reduced, "PIC.bmw", 6},
        {"shift 1", {"PIC.BMP", "1"}, Outcome::reduced, "PIC.bmw", 1},
        {"shift 8", {"PIC.BMP", "8"}, Outcome::reduced, "PIC.bmw", all_black},
        {"0 is a name", {"PIC.BMP", "0"}, Outcome::reduced, "0", 4},
        {"9 is a name", {"PIC.BMP", "9"}, Outcome::reduced, "9", 4},
        {"12 is a name", {"PIC.BMP", "12"}, Outcome::reduced, "12", 4},
        {"06 is a name: two characters", {"PIC.BMP", "06"}, Outcome::reduced, "06", 4},
        {"-5 is a name", {"PIC.BMP", "-5"}, Outcome::reduced, "-5", 4},
        {"output name", {"PIC.BMP", "OUT.BMP"}, Outcome::reduced, "OUT.BMP", 4},
        {"three words: a digit is the output name", {"PIC.BMP", "5", "3"}, Outcome::reduced, "5", 3},
        {"three words, shift 0", {"PIC.BMP", "OUT.BMP", "0"}, Outcome::reduced, "OUT.BMP", 0},
        {"three words, shift 7", {"PIC.BMP", "OUT.BMP", "7"}, Outcome::reduced, "OUT.BMP", 7},
        {"negative shift acts as 0", {"PIC.BMP", "OUT.BMP", "-3"}, Outcome::reduced, "OUT.BMP", 0},
        {"blanks, digits, letters", {"PIC.BMP", "OUT.BMP", " \t2x"}, Outcome::reduced, "OUT.BMP", 2},
        {"no digits: 0", {"PIC.BMP", "OUT.BMP", "abc"}, Outcome::reduced, "OUT.BMP", 0},
        {"shift 31", {"PIC.BMP", "OUT.BMP", "31"}, Outcome::reduced, "OUT.BMP", all_black},
        {"shift 100", {"PIC.BMP", "OUT.BMP", "100"}, Outcome::reduced, "OUT.BMP", all_black},
        {"taken as 16 bits: 65541 is 5",
         {"PIC.BMP", "OUT.BMP", "65541"},
         Outcome::reduced,
         "OUT.BMP",
         5},
        {"four words", {"PIC.BMP", "OUT.BMP", "3", "4"}, Outcome::usage, ""},
        {"five words", {"a", "b", "c", "d", "e"}, Outcome::usage, ""},
        {"cut at the first dot, even in a directory",
         {"img.v2/PIC.BMP"},
         Outcome::reduced,
         "img.bmw",
         4,
         "img.v2/PIC.BMP"},
        {"no dot", {"PIC"}, Outcome::reduced, "PIC.bmw", 4, "PIC"},
        {"no dot, with a shift", {"PIC", "3"}, Outcome::reduced, "PIC.bmw", 3, "PIC"},
    };
    for (const FormCase& c : cases) check_form(glomph32(), c);
}

// Here the second word is an output name even when it is a digit, and the shift is read only when
// there are exactly three words: 3 followed by a fourth word is ignored and the run uses 0. One
// word gives the usage screen unless it starts with ?.
TEST(Glomph25CommandLine, EveryForm) {
    const FormCase cases[] = {
        {"no words", {}, Outcome::usage, ""},
        {"one word: nothing opened", {"PIC.BMP"}, Outcome::usage, ""},
        {"one word naming no file: still the usage screen", {"MISSING.BMP"}, Outcome::usage, ""},
        {"help", {"?"}, Outcome::help, ""},
        {"help, any word starting with ?", {"?xyz"}, Outcome::help, ""},
        {"? and a second word open an input named ?", {"?", "OUT.BMP"}, Outcome::no_input, ""},
        {"two words: shift 0", {"PIC.BMP", "OUT.BMP"}, Outcome::reduced, "OUT.BMP", 0},
        {"three words", {"PIC.BMP", "OUT.BMP", "3"}, Outcome::reduced, "OUT.BMP", 3},
        {"four words: shift 0", {"PIC.BMP", "OUT.BMP", "3", "4"}, Outcome::reduced, "OUT.BMP", 0},
        {"five words: shift 0", {"PIC.BMP", "OUT.BMP", "3", "4", "5"}, Outcome::reduced, "OUT.BMP", 0},
        {"no digits: 0", {"PIC.BMP", "OUT.BMP", "x"}, Outcome::reduced, "OUT.BMP", 0},
        {"digits then letters", {"PIC.BMP", "OUT.BMP", "5abc"}, Outcome::reduced, "OUT.BMP", 5},
        {"blanks, a sign, digits", {"PIC.BMP", "OUT.BMP", " \t+6"}, Outcome::reduced, "OUT.BMP", 6},
        {"shift 8", {"PIC.BMP", "OUT.BMP", "8"}, Outcome::reduced, "OUT.BMP", all_black},
        {"shift 100", {"PIC.BMP", "OUT.BMP", "100"}, Outcome::reduced, "OUT.BMP", all_black},
        {"negative shift acts as 0", {"PIC.BMP", "OUT.BMP", "-2"}, Outcome::reduced, "OUT.BMP", 0},
        {"taken as 16 bits: 65537 is 1",
         {"PIC.BMP", "OUT.BMP", "65537"},
         Outcome::reduced,
         "OUT.BMP",
         1},
        {"a digit is an output name", {"PIC.BMP", "4"}, Outcome::reduced, "4", 0},
    };
    for (const FormCase& c : cases) check_form(glomph25(), c);
}

}  // namespace
