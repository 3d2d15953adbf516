// SPDX-License-Identifier: GPL-3.0-or-later
// The one run of a reduction: what it reports to its caller, and the width
// limit of the engines' work areas, which a run and a direct call of either
// engine both meet before any row is fetched.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap_fixture.h"
#include "engine_run.h"

using namespace glomph;

namespace {

using fixture::Bytes;

TEST(RunOfAReduction, ReportsSizesOutcomeAndColourCounts) {
    // 260 blocks of entry 0..255 (then 9) in the first group, a mix no entry
    // holds in the second: overflow after 256 distinct indices were read.
    struct Case {
        const char* name;
        Engine engine;
        fixture::Picture picture;
        EngineSizes sizes;
        RunOutcome outcome;
        std::uint32_t input_colours, output_colours;
    } const cases[] = {
        // clang-format off
        {"3:2 reduced", Engine::three_to_two, fixture::filled_picture(10, 7, 200), {10, 12, 6, 8, 6, 4},
         RunOutcome::reduced, 1, 1},
        {"2:1 reduced", Engine::two_to_one, fixture::filled_picture(7, 5, 3), {7, 8, 3, 4, 4, 2},
         RunOutcome::reduced, 1, 1},
        {"3:2 overflow", Engine::three_to_two, fixture::overflow_picture(3), {780, 780, 520, 520, 9, 6},
         RunOutcome::overflow, 256, 256},
        {"2:1 overflow", Engine::two_to_one, fixture::overflow_picture(2), {520, 520, 260, 260, 6, 3},
         RunOutcome::overflow, 256, 256},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixture::EngineRun run = fixture::run_engine(c.engine, c.picture, 0);
        fixture::expect_sizes(run.report.sizes, c.sizes);
        EXPECT_EQ(run.report.outcome, c.outcome);
        EXPECT_FALSE(run.report.writes_failed);
        EXPECT_EQ(run.report.input_colours, c.input_colours);
        EXPECT_EQ(run.report.output_colours, c.output_colours);
    }
}

// A header the console's tests would refuse, handed to the run all the
// same: the engine refuses the width before it fetches a row, and the
// output holds the provisional header alone.
TEST(RunOfAReduction, AWidthBeyondTheWorkAreasIsRefusedBeforeAnyRow) {
    for (const Engine engine : {Engine::three_to_two, Engine::two_to_one}) {
        SCOPED_TRACE(engine == Engine::three_to_two ? "3:2" : "2:1");
        const fixture::EngineRun run =
            fixture::run_engine(engine, fixture::filled_picture(801, 6, 1), 0);
        EXPECT_EQ(run.report.outcome, RunOutcome::too_wide);
        EXPECT_TRUE(run.output.empty());
        EXPECT_TRUE(run.hook_rows.empty());
        EXPECT_EQ(run.report.input_colours, 0u);
        EXPECT_EQ(run.input_position, 1078);  // just the header block read
    }
}

// Called directly, each engine refuses a width its work areas cannot hold
// and a source whose rows are not the pass's width.
TEST(RunOfAReduction, EnginesRefuseRowsTheyCannotHold) {
    const Bytes block(4 * 1024, 1);
    struct Case {
        const char* name;
        std::uint16_t source_width, pass_width;
        bool runs;
    } const cases[] = {
        {"800 columns", 800, 800, true},
        {"801 columns", 801, 801, false},
        {"source wider than the pass", 12, 9, false},
        {"source narrower than the pass", 6, 9, false},
    };
    auto state = std::make_unique<ReductionState>();
    auto work = std::make_unique<ReductionWork>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare_state(*state, BmpHeaderBlock{});
        RowSource source =
            memory_row_source(block.data(), static_cast<std::uint32_t>(block.size()), c.source_width);
        std::FILE* output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        const PassResult expected = c.runs ? PassResult::ran : PassResult::too_wide;
        EXPECT_EQ(reduce_3to2(*state, work->three_to_two, source, 3, c.pass_width, output, {}),
                  expected);
        EXPECT_EQ(reduce_2to1(*state, work->two_to_one, source, 2, c.pass_width, output, {}), expected);
        EXPECT_EQ(std::ftell(output) != 0, c.runs);
        EXPECT_EQ(count_input_colours(*state) != 0, c.runs);
        std::fclose(output);
    }
}

}  // namespace
