// SPDX-License-Identifier: GPL-3.0-or-later
// Each input's plan: the output's format and name settled from the command
// line, or from the input's first bytes, and then read by the job from the
// input the plan keeps open.
#include <gtest/gtest.h>

#include "bitmap_fixture.h"
#include "file_job.h"
#include "file_plan.h"
#include "temp_directory.h"

using namespace glomph;

namespace {

// No file is read here: every case plans the same path, shots/a.png, and hands the input's format
// to settle_output directly. The path's .png must not decide anything, so a bmp input gives
// shots/a-glomph.bmp.
TEST(FilePlan, OutputSettledFromTheCommandLineOrTheInputFormat) {
    using F = PictureFormat;
    const struct {
        const char* named_output;
        const char* directory;
        std::optional<F> commanded;
        // True where the command line alone gives the format, by an explicit one or by the named
        // output's extension, whose case does not matter (b.BMP). A bare "-" has no extension, so
        // it stays unsettled.
        bool settled_when_made;
        F input;  // the format the first bytes show
        F format;
        const char* output;
    } cases[] = {
        {"", "", std::nullopt, false, F::bmp, F::bmp, "shots/a-glomph.bmp"},
        {"", "", std::nullopt, false, F::png, F::png, "shots/a-glomph.png"},
        {"", "out", std::nullopt, false, F::bmp, F::bmp, "out/a-glomph.bmp"},
        {"", "", F::png, true, F::bmp, F::png, "shots/a-glomph.png"},
        {"b.BMP", "", std::nullopt, true, F::png, F::bmp, "b.BMP"},
        {"-", "", std::nullopt, false, F::png, F::png, "-"},
        {"-", "", F::bmp, true, F::png, F::bmp, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.named_output) + " in " + c.directory);
        FilePlan plan = make_file_plan("shots/a.png", c.named_output, c.directory, c.commanded);
        EXPECT_EQ(plan.format.has_value(), c.settled_when_made);
        // Narrower than having no format: for "-" without a commanded format the format is still
        // unset, but the output's name is already known, so the plan is not expected to wait.
        EXPECT_EQ(waits_on_input_format(plan), *c.named_output == '\0' && !c.commanded);
        // A format that is already set must win over the input's: the fourth case has bmp bytes
        // and a commanded png, and stays png.
        if (!plan.format) settle_output(plan, c.input);
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.output, c.output);
        EXPECT_EQ(writes_standard_output(plan), std::string(c.output) == "-");
    }
}

TEST(FilePlan, AnInputLookedAtIsReducedFromTheFileThenOpen) {
    const fixture::TempDirectory dir;
    const fixture::Bytes picture = fixture::read_file(SAMPLE_PICTURE);
    ASSERT_FALSE(picture.empty());
    ASSERT_TRUE(fixture::write_file(dir / "a.bmp", picture));
    FilePlan plan = make_file_plan(dir / "a.bmp", "", "", std::nullopt);
    ASSERT_TRUE(settle_from_first_bytes(plan));
    EXPECT_EQ(plan.format, PictureFormat::bmp);
    EXPECT_EQ(plan.output, dir / "a-glomph.bmp");
    ASSERT_NE(plan.opened, nullptr);

    // Another file now has the input's name: a job that opened the input
    // again would read it and fail.
    ASSERT_TRUE(fixture::write_file(dir / "other", fixture::Bytes{'n', 'o', 't'}));
    // The rename gives the name to a new file and leaves the old one's data reachable through
    // plan.opened. Writing over a.bmp in place would change the very file the plan holds open, and
    // the test would prove nothing.
    std::filesystem::rename(dir / "other", dir / "a.bmp");
    auto work = std::make_unique<PictureWork>();
    const JobResult result = run_file_job(plan, JobSettings{}, *work);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.output, (dir / "a-glomph.bmp").string());
    // The size of the picture first opened, not the 3 bytes now under its name.
    EXPECT_EQ(result.size_in, picture.size());
    EXPECT_TRUE(std::filesystem::exists(dir / "a-glomph.bmp"));
}

TEST(FilePlan, AnythingButARegularPictureIsLeftForTheJob) {
    const fixture::TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "text.png", fixture::Bytes{'n', 'o', 't'}));
    FilePlan text = make_file_plan(dir / "text.png", "", "", std::nullopt);
    EXPECT_FALSE(settle_from_first_bytes(text));
    EXPECT_FALSE(text.format);
    EXPECT_FALSE(settle_from_first_bytes(text));  // looked at once
    // A folder and a missing file must leave no stream in the plan; for the text file above only
    // the result and the unset format are checked.
    FilePlan folder = make_file_plan(dir.path(), "", "", std::nullopt);
    EXPECT_FALSE(settle_from_first_bytes(folder));
    EXPECT_EQ(folder.opened, nullptr);
    FilePlan missing = make_file_plan(dir / "missing.bmp", "", "", std::nullopt);
    EXPECT_FALSE(settle_from_first_bytes(missing));
    EXPECT_EQ(missing.opened, nullptr);
}

}  // namespace
