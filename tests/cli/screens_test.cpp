// SPDX-License-Identifier: GPL-3.0-or-later
// The help and usage screens of both programs, byte for byte, against the
// texts written out in console_fixture.cpp, and the programs' own tables
// against the same texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console_fixture.h"
#include "screens.h"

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
        EXPECT_EQ(program->banner.rfind(program->name, 0), 0u)
            << "the banner begins with the program name";
        EXPECT_TRUE(dir.names().empty());
    }
}

// The tables each program prints its screens from hold the lines written
// out in console_fixture.cpp, in order; a help table ends with its marker.
template <std::size_t N>
::testing::AssertionResult table_holds(const std::array<std::string_view, N>& table,
                                       const std::vector<std::string>& lines, bool ends_with_marker) {
    std::vector<std::string> expected = lines;
    if (ends_with_marker) expected.emplace_back("!");
    if (table.size() != expected.size()) {
        return ::testing::AssertionFailure() << table.size() << " lines, not " << expected.size();
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "line " << i + 1 << " is \"" << table[i] << "\", not \"" << expected[i] << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Screens, Glomph32Text) {
    const Program& p = glomph32();
    ASSERT_EQ(p.usage_lines.size(), 6u);
    ASSERT_EQ(p.help_lines.size(), 20u);
    EXPECT_EQ(glomph32_banner, p.banner);
    EXPECT_TRUE(table_holds(glomph32_usage_lines, p.usage_lines, false));
    EXPECT_TRUE(table_holds(glomph32_help_lines, p.help_lines, true));
}

TEST(Screens, Glomph25Text) {
    const Program& p = glomph25();
    ASSERT_EQ(p.usage_lines.size(), 2u);
    ASSERT_EQ(p.help_lines.size(), 18u);
    EXPECT_EQ(glomph25_banner, p.banner);
    EXPECT_TRUE(table_holds(glomph25_usage_lines, p.usage_lines, false));
    EXPECT_TRUE(table_holds(glomph25_help_lines, p.help_lines, true));
}

}  // namespace
