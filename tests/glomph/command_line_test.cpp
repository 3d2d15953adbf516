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
        {{"--frobnicate", "in.bmp"}, "frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        TempDirectory dir;
        std::filesystem::copy_file(sample_picture(), dir / "in.bmp");
        std::filesystem::copy_file(sample_picture(), dir / "in2.bmp");
        const ProgramRun run = run_glomph(c.words, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.bmp", "in2.bmp"}));
    }
}

TEST(CommandLine, HelpAndVersion) {
    TempDirectory dir;
    const ProgramRun help = run_glomph({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    for (const char* said :
         {"--half", "--shift", "--colours", "--dither", "--background", "white by default", "--png",
          "--bmp", "-o", "-d", "-r", "--force", "-j", "--json", "Exit status"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    }
    const ProgramRun version = run_glomph({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("glomph ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace glomph_test
