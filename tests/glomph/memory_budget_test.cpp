// SPDX-License-Identifier: GPL-3.0-or-later
// The run's memory budget, under an address-space limit (ulimit -v) that
// several large files reduced at once would pass: with a budget that holds
// one file, or less than one, every file is reduced in turn; a file that
// needs more than the process can have at all is refused in one line that
// says how much it needs, and the others are reduced.
#include <gtest/gtest.h>

#include "byte_sizes.h"
#include "glomph_run.h"
#include "messages.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// Runs glomph with the words under `ulimit -v` of `kib` KiB.
ProgramRun run_glomph_within(unsigned kib, const std::vector<std::string>& words, const fs::path& dir) {
    std::vector<std::string> all{"-c", "ulimit -v " + std::to_string(kib) + "; exec \"$@\"", "bash",
                                 glomph_program()};
    all.insert(all.end(), words.begin(), words.end());
    return run_program("/bin/bash", all, dir);
}

TEST(MemoryBudget, LargeFilesAtOnceStayWithinIt) {
#ifdef GLOMPH_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory cannot run under ulimit -v";
#endif
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 is not installed";
    TempDirectory dir;
    // Interlaced 1-bit 8192 x 8192 (each needs some 280 MiB), and 16384 x 16384 (some 730 MiB).
    pillow({"zero-png", "large.png", "8192", "8192", "1"}, dir.path());
    pillow({"zero-png", "huge.png", "16384", "16384", "1"}, dir.path());
    std::vector<std::string> large;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        fs::copy_file(dir / "large.png", dir / name);
        large.push_back(name);
    }
    // 400 MiB: one large file and the process itself; four at once would need 1.1 GiB.
    constexpr unsigned limit = 400 * 1024;
    for (const char* budget : {"300M", "64M"}) {
        SCOPED_TRACE(budget);
        std::vector<std::string> words{"-j4", "--memory", budget};
        words.insert(words.end(), large.begin(), large.end());
        const ProgramRun run = run_glomph_within(limit, words, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& name : large) {
            const fs::path output = dir / (name.substr(0, 1) + "-glomph.png");
            EXPECT_TRUE(fs::exists(output)) << name;
            fs::remove(output);
        }
    }

    const ProgramRun run =
        run_glomph_within(limit, {"-j4", "--memory", "300M", "huge.png", "a.png"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("glomph: huge.png: needs "), 0u) << run.err;
    EXPECT_NE(run.err.find(" of memory, more than the "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string(messages::memory_beyond_reach) + "\n"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(dir / "a-glomph.png"));
    EXPECT_FALSE(fs::exists(dir / "huge-glomph.png"));
}

// A PNG whose rows, inflated at once, need more than the budget is decoded
// row by row instead, to the same output.
TEST(MemoryBudget, APngBeyondItIsDecodedRowByRow) {
    TempDirectory dir;
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_PICTURE).replace_extension(".png"),
                               dir / "in.png");
    ASSERT_EQ(run_glomph({"-o", "whole.png", "in.png"}, dir.path()).status, 0);
    const ProgramRun run = run_glomph({"--memory", "1M", "-o", "rows.png", "in.png"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixture::read_file(dir / "rows.png"), fixture::read_file(dir / "whole.png"));
}

TEST(MemoryBudget, SizesAreReadAndWrittenInPowersOf1024) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } read[] = {
        {"100000", 100000},       {"512M", 512ull << 20}, {"512MiB", 512ull << 20},
        {"2g", 2ull << 30},       {"1.5G", 3ull << 29},   {"64KB", 64ull << 10},
        {"1T", 1ull << 40},       {"0", std::nullopt},    {"", std::nullopt},
        {"M", std::nullopt},      {"12X", std::nullopt},  {"-5M", std::nullopt},
        {"1.5.2G", std::nullopt}, {"5 M", std::nullopt},
    };
    for (const auto& c : read) EXPECT_EQ(parse_size(c.text), c.bytes) << c.text;
    EXPECT_EQ(size_text(1023), "1023 B");
    EXPECT_EQ(size_text(1536), "1.5 KiB");
    EXPECT_EQ(size_text(300ull << 20), "300.0 MiB");
    EXPECT_EQ(size_text(3ull << 29), "1.5 GiB");

    TempDirectory dir;
    const ProgramRun bad = run_glomph({"--memory", "lots", "a.png"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "glomph: --memory lots: not a size (like 512M or 2G); see glomph --help\n");
}

}  // namespace
}  // namespace glomph_test
