// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's command line: status 2 for every bad one, with a line that says
// what is wrong and nothing written; --help and --version as Debian's tools
// give them.
#include <gtest/gtest.h>

#include "glomph_run.h"

namespace glomph_test {
namespace {

TEST(CommandLine, BadCommandLinesEndWithStatusTwoAndWriteNothing) {
    const struct {
        std::vector<std::string> words;
        const char* said;
    } cases[] = {
        {{}, "FILE is required"},
        {{"--shift", "9", "in.bmp"}, "--shift"},
        {{"--shift", "-1", "in.bmp"}, "--shift"},
        {{"--shift", "best", "in.bmp"}, "--shift"},
        {{"--colours", "1", "in.bmp"}, "--colours"},
        {{"--colours", "257", "in.bmp"}, "--colours"},
        {{"--shift", "auto", "--dither", "in.bmp"}, "excludes"},
        {{"--shift", "3", "--colours", "16", "in.bmp"}, "excludes"},
        {{"--png", "--bmp", "in.bmp"}, "excludes"},
        {{"-o", "out.png", "in.bmp", "in2.bmp"}, "-o names the output of one FILE"},
        {{"-o", "out.png", "-d", "dir", "in.bmp"}, "excludes"},
        {{"-o", "out.png", "-r", "in.bmp"}, "excludes"},
        {{"--background", "pink", "in.bmp"}, "--background pink: not a colour"},
        {{"-j", "0", "in.bmp"}, "--jobs"},
        {{"--effort", "0", "in.bmp"}, "--effort"},
        {{"-O", "4", "in.bmp"}, "--effort"},
        {{"-O", "max", "in.bmp"}, "--effort"},
        {{"--frobnicate", "in.bmp"}, "frobnicate"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        TempDirectory dir;
        std::filesystem::copy_file(sample_picture(), dir / "in.bmp");
        std::filesystem::copy_file(sample_picture(), dir / "in2.bmp");
        const ProgramRun run = run_glomph(c.words, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // One line, glomph's own, pointing to the help.
        EXPECT_EQ(run.err.rfind("glomph: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("; see glomph --help\n"), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.bmp", "in2.bmp"}));
    }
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
    for (const char* said :
         {"--half", "--shift", "--colours", "--dither", "--background", "white by default", "--png",
          "--bmp", "-o", "-d", "-r", "--force", "-j", "--effort", "--json", "Exit status"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    }
    const ProgramRun version = run_glomph({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("glomph ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace glomph_test
