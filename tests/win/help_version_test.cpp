// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH --help and --version through the built binary: the text on
// standard output, nothing on standard error, status 0, and Qt never
// started (the run is given a platform that does not exist, on which Qt
// would abort); a standard output that cannot take the text ends it with 1.
// Any other first argument is left for the window to open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "help_version.h"
#include "program_run.h"

namespace {

using cli_test::run_program;
using cli_test::TempDirectory;

const std::string wglomph = WGLOMPH_PROGRAM;

// No display and a platform Qt cannot load: a run that starts Qt fails.
void forbid_qt() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
}

TEST(WglomphHelpVersion, FirstArgumentPrintsItsTextAndEndsWithoutAWindow) {
    forbid_qt();
    struct Case {
        std::vector<std::string> words;
        const char* text;
    };
    const Case cases[] = {
        {{"--help"}, help_text},
        {{"--version"}, version_text},
        {{"--help", "PIC.BMP"}, help_text},
        {{"--version", "--help"}, version_text},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words.back() : ""));
        const auto run = run_program(wglomph, c.words, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.text);
        EXPECT_EQ(run.err, "");
    }
}

TEST(WglomphHelpVersion, VersionIsTheProjectVersion) {
    const std::string first_line = "WGLOMPH (glomph) " PROJECT_VERSION "\n";
    EXPECT_EQ(std::string(version_text).rfind(first_line, 0), 0u) << version_text;
}

TEST(WglomphHelpVersion, AFullStandardOutputEndsWithStatusOne) {
    forbid_qt();
    TempDirectory dir;
    for (const char* option : {"--help", "--version"}) {
        const auto run =
            run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", wglomph, option}, dir.path());
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_NE(run.err.find("WGLOMPH: standard output: "), std::string::npos) << run.err;
    }
}

TEST(WglomphHelpVersion, AnyOtherFirstArgumentIsLeftForTheWindow) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"WGLOMPH"},
        {"WGLOMPH", "PIC.BMP"},
        {"WGLOMPH", "./--help"},
        {"WGLOMPH", "--help=1"},
        {"WGLOMPH", "-help"},
        {"WGLOMPH", "--versions"},
        {"WGLOMPH", ""},
        {"WGLOMPH", "PIC.BMP", "--help"},
    };
    for (const auto& words : command_lines) {
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        EXPECT_FALSE(answer_help_or_version(static_cast<int>(words.size()), argv.data()).has_value())
            << words.back();
    }
}

}  // namespace
