// SPDX-License-Identifier: GPL-3.0-or-later
// glomph started with standard error or standard output closed: no output
// file takes the closed descriptor's place, so the lines about broken files
// and the --json report never land inside a picture, and a picture for a
// closed standard output is not written into the /dev/null held there.
#include <gtest/gtest.h>

#include "glomph_run.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// A folder of good and broken pictures, good ones and broken ones in turn
// in the order of the scan; gives the good ones' names.
std::vector<std::string> mixed_folder(const fs::path& folder, int pairs) {
    fs::create_directories(folder);
    std::vector<ColourPixel> pixels(30 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i].colour = RgbTriple{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i), 40};
    const Bytes good = true_colour_bmp(30, 30, pixels);
    std::vector<std::string> names;
    for (int i = 0; i < pairs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d", i);
        EXPECT_TRUE(fixture::write_file(folder / (std::string(name) + "a.bmp"), good));
        EXPECT_TRUE(fixture::write_file(folder / (std::string(name) + "b.png"), {'n', 'o', 'p', 'e'}));
        names.push_back(std::string(name) + "a");
    }
    return names;
}

TEST(ClosedDescriptors, NoOutputTakesTheirPlace) {
    const struct {
        const char* closing;
        const char* options;
    } cases[] = {{"2>&-", ""}, {">&-", "--json"}, {"<&- >&- 2>&-", "--json"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        TempDirectory dir;
        const std::vector<std::string> good = mixed_folder(dir / "shots", 150);
        ASSERT_EQ(run_glomph({"-o", "reference.bmp", "shots/" + good[0] + ".bmp"}, dir.path()).status,
                  0);
        const Bytes reference = fixture::read_file(dir / "reference.bmp");
        ASSERT_GT(reference.size(), 1078u);

        const std::string script =
            std::string("exec \"$0\" -j6 -r ") + c.options + " shots " + c.closing;
        const ProgramRun run = run_program("/bin/bash", {"-c", script, glomph_program()}, dir.path());
        EXPECT_EQ(run.status, 1) << run.err;  // the broken files failed
        for (const std::string& name : good) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fixture::read_file(dir / "shots" / (name + "-glomph.bmp")), reference);
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"reference.bmp", "shots"}));
    }
}

// A picture asked for on a standard output that was closed goes nowhere:
// the file fails with its line, as a write to the closed descriptor would.
TEST(ClosedDescriptors, APictureForAClosedStandardOutputFails) {
    for (const char* script : {"exec \"$0\" -o - in.bmp >&-", "exec \"$0\" --png - <in.bmp >&-"}) {
        SCOPED_TRACE(script);
        TempDirectory dir;
        fs::copy_file(sample_picture(), dir / "in.bmp");
        const ProgramRun run = run_program("/bin/bash", {"-c", script, glomph_program()}, dir.path());
        EXPECT_EQ(run.status, 1);
        const std::string name = std::string(script).find("<in") != std::string::npos ? "-" : "in.bmp";
        EXPECT_EQ(run.err, "glomph: " + name + ": standard output: Bad file descriptor\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.bmp"}));
    }
}

}  // namespace
}  // namespace glomph_test
