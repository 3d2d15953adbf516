// The help and usage screens of both programs, byte for byte, and a few of
// their lines against the text as published.
#include <gtest/gtest.h>

#include <string>

#include "console_fixture.h"

namespace {

using namespace cli_test;

TEST(Screens, UsageAndHelpByteForByte) {
    for (const Program* program : {&glomph32(), &glomph25()}) {
        SCOPED_TRACE(program->name);
        TempDirectory dir;
        const ProgramRun usage = run_program(program->path(), {}, dir.path());
        EXPECT_EQ(usage.status, 1);
        EXPECT_TRUE(same_text(usage.out, screen(*program, program->usage_lines)));
        EXPECT_TRUE(same_text(usage.err, ""));
        const ProgramRun help = run_program(program->path(), {"?"}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(same_text(help.out, screen(*program, program->help_lines)));
        EXPECT_TRUE(same_text(help.err, ""));
        EXPECT_EQ(program->banner.rfind(program->name, 0), 0u) << "the banner begins with the program name";
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(Screens, Glomph32Text) {
    const Program& p = glomph32();
    ASSERT_EQ(p.usage_lines.size(), 6u);
    EXPECT_EQ(p.usage_lines[0], "Usage is : \"GLOMPH32 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"");
    EXPECT_EQ(p.usage_lines[3], "Output is: \"[BMP256.BMW]\"");
    EXPECT_EQ(p.usage_lines[5], "Returns  : 0 = Success, 1 = Invalid, 2 - 8 = Failure (suggested shift)");
    ASSERT_EQ(p.help_lines.size(), 20u);
    EXPECT_EQ(p.help_lines[0], "Scale a 256 color bitmap to a 3:2 ratio of its original size");
    EXPECT_EQ(p.help_lines[4], "");
    EXPECT_EQ(p.help_lines[8], " R  | 4  | 2  | 4 |               R  |4+2+2+|2+4+1+|");
    EXPECT_EQ(p.help_lines[10], " S  | 2  | 1  | 2 |     To        S  |______|______|");
    EXPECT_EQ(p.help_lines[14], "");
    EXPECT_EQ(p.help_lines[19], " This value is set to 4 by default but is user definable.");
}

TEST(Screens, Glomph25Text) {
    const Program& p = glomph25();
    ASSERT_EQ(p.usage_lines.size(), 2u);
    EXPECT_EQ(p.usage_lines[0], "Usage is : \"GLOMPH25 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"");
    EXPECT_EQ(p.usage_lines[1], "For Help : \"GLOMPH25 ?\"");
    ASSERT_EQ(p.help_lines.size(), 18u);
    EXPECT_EQ(p.help_lines[0], "Scale a 256 color bitmap to half its original size using color averaging");
    EXPECT_EQ(p.help_lines[4], "");
    EXPECT_EQ(p.help_lines[9], " T  ---+---|---+---     /4  = RGB");
    EXPECT_EQ(p.help_lines[12], "");
    EXPECT_EQ(p.help_lines[14], " palette even with the fixed scale reduction. A color loss algorithm can be");
    EXPECT_EQ(p.help_lines[17], " This value is set to 0 by default but is user definable.");
}

}  // namespace
