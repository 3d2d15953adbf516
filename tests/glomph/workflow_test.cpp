// SPDX-License-Identifier: GPL-3.0-or-later
// glomph in a build of documents: output names kept or given a suffix of
// one's own, inputs replaced in place (and left whole when the run is cut
// short), a quality floor and outputs that would not be smaller, and what
// a folder scan takes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <thread>

#include "glomph_run.h"

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// Every regular file below `root`, by its path from there, sorted.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tree of the sample, as BMP and PNG, in folders two deep.
void make_tree(const fs::path& root) {
    const fs::path bmp = sample_picture();
    const fs::path png = fs::path(bmp).replace_extension(".png");
    fs::create_directories(root / "part1" / "figures");
    fs::copy_file(bmp, root / "cover.bmp");
    fs::copy_file(png, root / "part1" / "figure1.png");
    fs::copy_file(bmp, root / "part1" / "figures" / "figure2.bmp");
}

TEST(Suffix, AnEmptyOneIntoAFolderKeepsEveryNameAndFolder) {
    TempDirectory dir;
    make_tree(dir / "shots");
    const ProgramRun run = run_glomph({"--suffix", "", "-r", "shots", "-d", "out"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files_below(dir / "out"), files_below(dir / "shots"));
    // Each is its input reduced, in the input's format.
    ASSERT_EQ(run_glomph({"-o", "one.png", "shots/part1/figure1.png"}, dir.path()).status, 0);
    EXPECT_EQ(fixture::read_file(dir / "out/part1/figure1.png"), fixture::read_file(dir / "one.png"));
    EXPECT_EQ(fixture::read_file(dir / "out/cover.bmp").size(), 1078u + 400u * 532u);
}

TEST(Suffix, AnotherOneNamesTheOutputsAndKeepsThemFromTheScan) {
    TempDirectory dir;
    make_tree(dir / "shots");
    for (int round = 0; round < 2; ++round) {  // the second finds the first's outputs
        SCOPED_TRACE(round);
        const ProgramRun run = run_glomph({"--suffix", ".small", "-f", "-r", "shots"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(files_below(dir / "shots"),
                  (std::vector<std::string>{"cover.bmp", "cover.small.bmp", "part1/figure1.png",
                                            "part1/figure1.small.png", "part1/figures/figure2.bmp",
                                            "part1/figures/figure2.small.bmp"}));
    }
}

}  // namespace
}  // namespace glomph_test
