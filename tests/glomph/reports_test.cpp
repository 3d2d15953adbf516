// SPDX-License-Identifier: GPL-3.0-or-later
// What glomph says as it runs: failures always, the progress and summary
// lines only on a terminal, -q for failures alone, -v for the threads, a
// line per file and the summary wherever standard error goes.
#include <gtest/gtest.h>

#include <sched.h>

#include "glomph_run.h"

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* failure = "glomph: bad.bmp: ";
constexpr const char* summary = "glomph: 1 of 2 files reduced";
constexpr const char* written = "glomph: good.bmp: good-glomph.bmp: kept ";
constexpr const char* threads = "glomph: 2 files on ";

void make_inputs(const TempDirectory& dir) {
    fs::copy_file(sample_picture(), dir / "good.bmp");
    ASSERT_TRUE(fixture::write_file(dir / "bad.bmp", {'B', 'M', 0, 0}));
}

TEST(Reports, ThroughPipesAndOnATerminal) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 is not installed";
    const struct {
        const char* name;
        std::vector<std::string> words;
        bool terminal;
        std::vector<const char*> said;
        std::vector<const char*> not_said;
    } cases[] = {
        {"pipe", {}, false, {failure}, {summary, written, threads}},
        {"pipe -q", {"-q"}, false, {failure}, {summary, written, threads}},
        {"pipe -v", {"-v"}, false, {failure, summary, written, threads}, {}},
        {"terminal", {}, true, {failure, summary, "files/s"}, {written, threads}},
        {"terminal -q", {"-q"}, true, {failure}, {summary, "files/s", written, threads}},
        {"terminal -v", {"-v"}, true, {failure, summary, written, threads}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        make_inputs(dir);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"-j", "2", "good.bmp", "bad.bmp"});
        const ProgramRun run =
            c.terminal ? run_glomph_on_terminal("2", words, dir.path()) : run_glomph(words, dir.path());
        EXPECT_EQ(run.status, 1);
        const std::string& said = c.terminal ? run.out : run.err;
        for (const char* text : c.said) EXPECT_NE(said.find(text), std::string::npos) << text << said;
        for (const char* text : c.not_said)
            EXPECT_EQ(said.find(text), std::string::npos) << text << said;
        EXPECT_TRUE(fs::exists(dir / "good-glomph.bmp"));
    }
}

// The default -j is the CPUs taskset leaves the process, never more than
// the files; -j given is taken as it is.
TEST(Threads, TheDefaultIsTheCpusTheProcessMayRunOn) {
    if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "taskset is not installed";
    // The CPUs this test may run on, in order.
    std::vector<int> own;
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) own.push_back(cpu);
    }
    const struct {
        std::size_t cpus;  // the first of the test's own
        std::vector<std::string> words;
        const char* said;
    } cases[] = {
        {1, {}, "glomph: 3 files on 1 thread\n"},
        {2, {}, "glomph: 3 files on 2 threads\n"},
        {4, {}, "glomph: 3 files on 3 threads\n"},  // no more than the files
        {1, {"-j", "3"}, "glomph: 3 files on 3 threads\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        if (own.size() < c.cpus) continue;
        std::string cpu_list;
        for (std::size_t i = 0; i < c.cpus; ++i) cpu_list += (i ? "," : "") + std::to_string(own[i]);
        TempDirectory dir;
        std::vector<std::string> words{"-c", cpu_list, glomph_program(), "-v"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            fs::copy_file(sample_picture(), dir / name);
            words.emplace_back(name);
        }
        const ProgramRun run = run_program("/usr/bin/taskset", words, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    }
}

TEST(Reports, QuietAndVerboseExcludeEachOther) {
    TempDirectory dir;
    const ProgramRun run = run_glomph({"-q", "-v", "in.bmp"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("excludes"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace glomph_test
