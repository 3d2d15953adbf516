// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's command line: status 2 for every bad one, with a line that says
// what is wrong and nothing written; --help and --version as Debian's tools
// give them.
#include <gtest/gtest.h>

#include "command_line.h"
#include "glomph_run.h"

namespace glomph_test {
namespace {

// Each row is a full command line and a piece of the complaint it must draw. The program is run
// for real on every row, so a row checks the exit status, the text on standard error and the state
// of the folder together. A new refusal needs only a new row, provided its file names suit the two
// inputs set up below.
TEST(CommandLine, BadCommandLinesEndWithStatusTwoAndWriteNothing) {
    const struct {
        std::vector<std::string> words;
        // Looked for anywhere in standard error, so a row may give just the option's name or a
        // longer part of the message; it also labels the row when a check fails.
        const char* said;
    } cases[] = {
        {{}, "FILE is required"},
        {{"--shift", "9", "in.bmp"}, "--shift"},
        {{"--shift", "-1", "in.bmp"}, "--shift"},
        {{"--shift", "best", "in.bmp"}, "--shift"},
        {{"--colours", "1", "in.bmp"}, "--colours"},
        {{"--colours", "257", "in.bmp"}, "--colours"},
        {{"--shift", "auto", "--dither", "in.bmp"}, "excludes"},
        {{"--shift", "2", "--no-dither", "in.bmp"}, "excludes"},
        {{"--dither", "--no-dither", "in.bmp"}, "excludes"},
        {{"--shift", "3", "--colours", "16", "in.bmp"}, "excludes"},
        {{"--png", "--bmp", "in.bmp"}, "excludes"},
        {{"-o", "out.png", "in.bmp", "in2.bmp"}, "-o names the output of one FILE"},
        {{"-o", "out.png", "-d", "dir", "in.bmp"}, "excludes"},
        {{"-o", "out.png", "-r", "in.bmp"}, "excludes"},
        {{"--background", "pink", "in.bmp"}, "--background pink: not a colour"},
        {{"--scale", "1.33", "in.bmp"}, "--scale 1.33: is 133:100 in lowest terms"},
        {{"--scale", "20", "in.bmp"}, "--scale 20: outside 1 to 16"},
        {{"--scale", "2", "--half", "in.bmp"}, "excludes"},
        {{"--scale", "1.25", "--shift", "2", "in.bmp"}, "--shift clips as the console programs do"},
        {{"-j", "0", "in.bmp"}, "--jobs"},
        {{"--effort", "0", "in.bmp"}, "--effort"},
        {{"-O", "4", "in.bmp"}, "--effort"},
        {{"-O", "max", "in.bmp"}, "--effort"},
        {{"--memory", "", "in.bmp"}, "--memory '': not a size"},
        {{"--memory", "0", "in.bmp"}, "--memory 0: not a size"},
        {{"--frobnicate", "in.bmp"}, "frobnicate"},
        {{"--frobnicate"}, "frobnicate"},
        {{"--colors", "1", "in.bmp"}, "--colo"},
        {{"-o", "x.jpg", "in.bmp"}, "-o x.jpg: the name must end in .png or .bmp"},
        {{"-o", "x", "in.bmp"}, "-o x: the name must end in .png or .bmp"},
        {{"-o", "x.png.gz", "in.bmp"}, "-o x.png.gz: the name must end in .png or .bmp"},
        {{"--png", "-o", "y.bmp", "in.bmp"}, "-o y.bmp: the name contradicts --png"},
        {{"--bmp", "-o", "y.PNG", "in.bmp"}, "-o y.PNG: the name contradicts --bmp"},
        {{"--force", "--skip-existing", "in.bmp"}, "excludes"},
        {{"-", "-"}, "- (standard input) can be read only once"},
        {{"-d", "dir", "-"}, "- (standard input) has no name for an output in -d dir"},
        {{"--json", "-o", "-", "in.bmp"}, "--json and the picture cannot both go to standard output"},
        {{"--json", "-"}, "--json and the picture cannot both go to standard output"},
        {{"--suffix", "", "in.bmp"}, "--suffix '' gives each output its input's name"},
        {{"--suffix", "", "-r", "."}, "--suffix '' gives each output its input's name"},
        {{"--suffix", "/x", "-d", "dir", "in.bmp"}, "--suffix /x: a suffix cannot hold a /"},
        {{"--in-place", "-o", "out.bmp", "in.bmp"}, "excludes"},
        {{"--in-place", "-d", "dir", "in.bmp"}, "excludes"},
        {{"--in-place", "--suffix", "-x", "in.bmp"}, "--suffix -x: --in-place keeps each input's name"},
        {{"--in-place", "--png", "in.bmp"}, "excludes"},
        {{"--in-place", "--skip-existing", "in.bmp"}, "excludes"},
        {{"--in-place", "-"}, "- (standard input) cannot be replaced in place"},
        {{"--min-psnr", "-1", "in.bmp"}, "--min-psnr"},
        {{"--min-psnr", "high", "in.bmp"}, "--min-psnr"},
        {{"--skip-if-larger", "-o", "-", "in.bmp"}, "--skip-if-larger cannot leave standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // A fresh folder for each row, so that nothing one run leaves behind can affect the next.
        // Both inputs are real pictures, so a row that names them cannot be refused merely because
        // they are missing.
        TempDirectory dir;
        std::filesystem::copy_file(sample_picture(), dir / "in.bmp");
        std::filesystem::copy_file(sample_picture(), dir / "in2.bmp");
        const ProgramRun run = run_glomph(c.words, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // One line, glomph's own, pointing to the help.
        EXPECT_EQ(run.err.rfind("glomph: ", 0), 0u) << run.err;
        // The first newline must also be the last character, which makes the message exactly one
        // line. With empty text both sides would wrap to the same value and agree; the prefix
        // check before this one is what fails then.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // The newline belongs to the searched text, so the pointer to the help has to close the
        // line.
        EXPECT_NE(run.err.find("; see glomph --help\n"), std::string::npos) << run.err;
        // The whole listing is compared, so an output or a temporary file under any name would
        // show up as an extra entry.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.bmp", "in2.bmp"}));
    }
}

// The check in process, with the terminals given: a picture for standard
// output is refused only when that is a terminal; progress follows
// standard error's.
TEST(CommandLine, TheCheckTakesTheTerminalsItIsGiven) {
    const struct {
        std::vector<std::string> files;
        std::string output;
        // Standard output comes first in the braces, then standard error.
        Terminals terminals;
        // The start of the expected message, or an empty string where the command line must be
        // accepted.
        const char* refused;
    } cases[] = {
        {{"-"}, "", {true, false}, "standard output is a terminal"},
        {{"a.png"}, "-", {true, true}, "standard output is a terminal"},
        {{"a.png"}, "/dev/stdout", {true, false}, "standard output is a terminal"},
        {{"-"}, "", {false, true}, ""},
        {{"a.png"}, "", {true, true}, ""},
        {{"a.png"}, "b.png", {true, false}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.front() + " -o " + c.output);
        // Built anew for each row with only the files and the output set, so every other option
        // keeps its default.
        CommandWords words;
        words.files = c.files;
        words.output = c.output;
        CommandLine command;
        const std::string refused = check_command_words(words, c.terminals, command);
        // An empty string is found at position 0 of any text, so for accepted rows this line
        // proves nothing; the next one requires the message to be empty exactly when the row
        // expects none.
        EXPECT_EQ(refused.find(c.refused), 0u) << refused;
        EXPECT_EQ(refused.empty(), *c.refused == '\0');
        if (refused.empty()) {
            // Checked only after acceptance. The row with {true, false} and b.png expects false
            // here, which shows that the value does not come from standard output.
            EXPECT_EQ(command.run.terminal, c.terminals.standard_error);
        }
    }
}

// Two runs that differ only in the option's spelling must write identical files.
TEST(CommandLine, ColorsIsAnotherNameForColours) {
    TempDirectory dir;
    for (const char* name : {"--colours", "--colors"}) {
        // Each output is named after its option, such as --colors.png; standing right after -o, it
        // is taken as that option's value despite its dashes.
        const ProgramRun run = run_glomph(
            {name, "16", "-o", name + std::string(".png"), sample_picture().string()}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(fixture::read_file(dir / "--colors.png"), fixture::read_file(dir / "--colours.png"));
    // A run without the option must give a different file; otherwise the comparison above would
    // also pass if both spellings were accepted and ignored.
    const ProgramRun all = run_glomph({"-o", "all.png", sample_picture().string()}, dir.path());
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(fixture::read_file(dir / "all.png"), fixture::read_file(dir / "--colours.png"));
}

TEST(CommandLine, HelpAndVersion) {
    TempDirectory dir;
    const ProgramRun help = run_glomph({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind("Usage: glomph [OPTION]... FILE...\n  or:  glomph [OPTION]... -r DIR...\n", 0),
        0u)
        << help.out;
    EXPECT_EQ(help.out.find("REQUIRED"), std::string::npos) << help.out;
    for (const char* said : {"--half", "--scale", "--shift", "--colours", "--dither", "--no-dither",
                             "--background", "white by default", "--png", "--bmp", "-o", "-d", "-r",
                             "--force", "-j", "--effort", "--json", "Exit status"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    }
    // Within an 80-column terminal: no line reaches its last column.
    std::size_t start = 0;
    // The difference is a line's length in bytes without its newline: 79 passes and 80 fails. Text
    // after the last newline is not measured.
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
    const ProgramRun version = run_glomph({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    // Only the start is compared, so the test holds whatever version number follows.
    EXPECT_EQ(version.out.rfind("glomph ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace glomph_test
