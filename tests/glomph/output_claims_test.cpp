// SPDX-License-Identifier: GPL-3.0-or-later
// The claims on the outputs of one run, in process: which plans are
// refused before the run and why, and which are settled from their first
// bytes to find out (only those whose outputs may clash).
#include <gtest/gtest.h>

#include "bitmap_fixture.h"
#include "file_plan.h"
#include "glomph_run.h"
#include "output_claims.h"
#include "temp_directory.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;
using Kind = ClaimRefusalKind;

// One input as make_file_plan takes it; the defaults let a case spell out only the arguments that
// matter to it.
struct PlanWords {
    const char* input;
    const char* named_output = "";
    const char* directory = "";
    std::optional<PictureFormat> commanded = std::nullopt;
    OwnNaming naming = {};
};

// What one plan must look like after the claims are made, at the same index as its PlanWords.
struct Expected {
    std::optional<Kind> kind;  // none: not refused
    // Index in the case's plans of the one it clashes with, compared only for a refusal: with
    // p0-glomph.bmp given first and p0.bmp second, the first is refused and names 1.
    std::size_t other = 0;
    // Independent of the refusal: an output_taken plan here has its format, while the --in-place
    // pair ends without one on either side.
    bool settled = false;  // its output known before the run
};

TEST(OutputClaims, RefusalsAndWhatIsLookedAt) {
    const fixture::CurrentDirectory dir;
    const Bytes bmp = true_colour_bmp(9, 9, std::vector<ColourPixel>(81, {{10, 20, 30}}));
    fs::create_directories("x");
    fs::create_directories("y");
    fs::create_directories("out");
    for (const char* name : {"a.bmp", "s.bmp", "s.png", "x/s.bmp", "y/s.bmp", "p0.bmp", "p0-glomph.bmp",
                             "t.bmp", "lone.bmp", "out/a.bmp"})
        ASSERT_TRUE(fixture::write_file(name, bmp));
    // Its content, not its name, sets the format, so in their own formats a.bmp and a.png want the
    // same output and the second is refused.
    ASSERT_TRUE(fixture::write_file("a.png", bmp));  // read as the BMP it is
    // Three bytes that are no picture: the plan shares a stem with t.bmp, yet ends with no format
    // and no refusal.
    ASSERT_TRUE(fixture::write_file("t.png", Bytes{'n', 'o', 't'}));
    const OwnNaming in_place{"", true};
    // With the directory out, a.bmp's output lands on out/a.bmp, the other plan's input.
    const OwnNaming kept_names{"", false};
    const auto png = PictureFormat::png;

    const struct {
        const char* name;
        std::vector<PlanWords> plans;
        // Decides the kind when an output falls on another plan's input: p0.bmp leads to
        // p0-glomph.bmp, which is input_written with force and input_kept without.
        bool force;
        std::vector<Expected> expected;
    } cases[] = {
        {"--png a.bmp a.png",
         {{"a.bmp", "", "", png}, {"a.png", "", "", png}},
         false,
         {{{}, 0, true}, {Kind::output_taken, 0, true}}},
        {"a.bmp a.png in their own formats",
         {{"a.bmp"}, {"a.png"}},
         false,
         {{{}, 0, true}, {Kind::output_taken, 0, true}}},
        {"s.bmp and a BMP named s.png",
         {{"s.bmp"}, {"s.png"}},
         false,
         {{{}, 0, true}, {Kind::output_taken, 0, true}}},
        {"-d out x/s.bmp ./y/../y/s.bmp",
         {{"x/s.bmp", "", "out"}, {"./y/../y/s.bmp", "", "out"}},
         false,
         {{{}, 0, true}, {Kind::output_taken, 0, true}}},
        {"-f p0.bmp p0-glomph.bmp",
         {{"p0.bmp"}, {"p0-glomph.bmp"}},
         true,
         {{{}, 0, true}, {Kind::input_written, 0, false}}},
        {"-f p0-glomph.bmp p0.bmp",
         {{"p0-glomph.bmp"}, {"p0.bmp"}},
         true,
         {{Kind::input_written, 1, false}, {{}, 0, true}}},
        {"p0.bmp p0-glomph.bmp, which exists",
         {{"p0.bmp"}, {"p0-glomph.bmp"}},
         false,
         {{{}, 0, true}, {Kind::input_kept, 0, false}}},
        {"--in-place a.bmp ./a.bmp",
         {{"a.bmp", "", "", {}, in_place}, {"./a.bmp", "", "", {}, in_place}},
         false,
         {{{}, 0, false}, {Kind::input_written, 0, false}}},
        {"--suffix '' -d out a.bmp, and out/a.bmp",
         {{"a.bmp", "", "out", {}, kept_names}, {"out/a.bmp", "o.bmp"}},
         false,
         {{{}, 0, true}, {Kind::input_kept, 0, true}}},
        {"a picture and a file that is none, of one stem",
         {{"t.bmp"}, {"t.png"}},
         false,
         {{{}, 0, true}, {{}, 0, false}}},
        {"one input alone is not looked at", {{"lone.bmp"}}, false, {{{}, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FilePlan> plans;
        for (const PlanWords& words : c.plans)
            plans.push_back(make_file_plan(words.input, words.named_output, words.directory,
                                           words.commanded, words.naming));
        JobSettings settings;
        settings.force = c.force;
        // Made anew for each case, since a.bmp and p0.bmp come back in several and earlier claims
        // would clash with them.
        OutputClaims claims;
        const std::vector<std::optional<ClaimRefusal>> refused =
            claim_planned_outputs(plans, settings, claims);
        // Stops here on a mismatch, because the loop indexes expected and plans by the position in
        // refused.
        ASSERT_EQ(refused.size(), c.expected.size());
        for (std::size_t i = 0; i < refused.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& expected = c.expected[i];
            EXPECT_EQ(refused[i].has_value(), expected.kind.has_value());
            // Both optionals are dereferenced below; a mismatch between them has already been
            // reported by the line above.
            if (refused[i] && expected.kind) {
                EXPECT_EQ(refused[i]->kind, *expected.kind);
                EXPECT_EQ(refused[i]->other, expected.other);
            }
            EXPECT_EQ(plans[i].format.has_value(), expected.settled);
            // A refused plan must not be left holding an opened input.
            if (refused[i]) {
                EXPECT_EQ(plans[i].opened, nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace glomph_test
