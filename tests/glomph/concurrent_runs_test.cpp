// SPDX-License-Identifier: GPL-3.0-or-later
// Several glomph runs over one folder at once (parallel jobs resuming one
// tree): an output that another run writes between a job's look at its
// name and the naming of its own is, with --skip-existing, a file skipped
// like one that existed before, and without it a failure that says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "glomph_run.h"
#include "messages.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    const Bytes bytes = fixture::read_file(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A 30 x 30 bitmap of its own colours for each `seed`.
Bytes small_picture(int seed) {
    std::vector<ColourPixel> pixels(30 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i].colour = RgbTriple{static_cast<std::uint8_t>(i * 7 + seed),
                                     static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(seed * 3)};
    }
    return true_colour_bmp(30, 30, pixels);
}

// The output is written by someone else while glomph reduces a FIFO's
// picture: glomph has looked at the free name and holds its temporary when
// the other file appears, and names its own only after the rest is read.
TEST(ConcurrentRuns, AnOutputWrittenMeanwhileIsSkippedOrNamed) {
    const Bytes picture = small_picture(1);
    const Bytes other{'o', 't', 'h', 'e', 'r'};
    const std::string said =
        "glomph: in.bmp: in-glomph.bmp " + std::string(messages::output_written_meanwhile);
    const struct {
        bool skip_existing;
        int status;
        std::string line;
    } cases[] = {{true, 0, said + ", skipped\n"}, {false, 1, said + "\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDirectory dir;
        const fs::path work = dir / "work";
        fs::create_directory(work);
        ASSERT_EQ(mkfifo((work / "in.bmp").c_str(), 0600), 0);
        // Opened for reading too, so that neither end waits for the other.
        const int fifo = open((work / "in.bmp").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        const std::size_t first = 54 + 2 * 92;  // the headers and two rows
        ASSERT_EQ(write(fifo, picture.data(), first), static_cast<ssize_t>(first));
        std::vector<std::string> words{"-v", "in.bmp"};
        if (c.skip_existing) words.insert(words.begin(), "--skip-existing");
        const pid_t pid = start_glomph(words, work, dir / "errors");
        ASSERT_GT(pid, 0);
        const bool holds_temporary = wait_for_open_file_in(pid, work, {"in.bmp"});
        EXPECT_TRUE(holds_temporary);
        EXPECT_TRUE(fixture::write_file(work / "in-glomph.bmp", other));
        const std::size_t rest = picture.size() - first;
        EXPECT_EQ(write(fifo, picture.data() + first, rest), static_cast<ssize_t>(rest));
        close(fifo);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string errors = read_text(dir / "errors");
        EXPECT_NE(errors.find("\n" + c.line), std::string::npos) << errors;
        EXPECT_EQ(fixture::read_file(work / "in-glomph.bmp"), other);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"errors", "work"}));
        EXPECT_EQ(names_in(work), (std::vector<std::string>{"in-glomph.bmp", "in.bmp"}));
    }
}

// The value of a --json line's string field `field` (the names here need no
// escaping).
std::string json_field(const std::string& line, const std::string& field) {
    const std::string key = "\"" + field + "\": \"";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return {};
    const std::size_t from = start + key.size();
    return line.substr(from, line.find('"', from) - from);
}

// 2 and 20 runs started at once over one folder of 200 files: every run
// succeeds and reports every file, each file is written by exactly one of
// them, and every output is whole and the same as one run's alone.
TEST(ConcurrentRuns, RunsOverOneFolderEachWriteWhatTheOthersLeave) {
    constexpr int files = 200;
    TempDirectory dir;
    fs::create_directory(dir / "shots");
    fs::create_directory(dir / "alone");
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.bmp", i);
        const Bytes picture = small_picture(i);
        ASSERT_TRUE(fixture::write_file(dir / "shots" / name, picture));
        ASSERT_TRUE(fixture::write_file(dir / "alone" / name, picture));
    }
    ASSERT_EQ(run_glomph({"-j6", "-r", "alone"}, dir.path()).status, 0);

    for (const int runs : {2, 20}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "shots")) {
            if (entry.path().filename().string().find("-glomph.") != std::string::npos)
                fs::remove(entry.path());
        }
        // Each run's report, lines and status in files of its own.
        const std::string script =
            "for i in $(seq " + std::to_string(runs) +
            "); do (\"$0\" --skip-existing -j6 --json -r shots >run$i.json 2>run$i.err;"
            " echo $? >run$i.status) & done; wait";
        ASSERT_EQ(run_program("/bin/bash", {"-c", script, glomph_program()}, dir.path()).status, 0);
        std::map<std::string, int> written;  // by every run together
        for (int run = 1; run <= runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::string base = (dir / ("run" + std::to_string(run))).string();
            EXPECT_EQ(read_text(base + ".status"), "0\n");
            EXPECT_EQ(read_text(base + ".err"), "");
            const std::string report = read_text(base + ".json");
            int lines = 0;
            for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                const std::string line = report.substr(at, end - at);
                ++lines;
                const std::string status = json_field(line, "status");
                EXPECT_TRUE(status == "ok" || status == "skipped") << line;
                if (status == "ok") ++written[json_field(line, "name")];
            }
            EXPECT_EQ(lines, files);
            fs::remove(base + ".json");
            fs::remove(base + ".err");
            fs::remove(base + ".status");
        }
        EXPECT_EQ(written.size(), static_cast<std::size_t>(files));
        for (const auto& [name, times] : written) EXPECT_EQ(times, 1) << name;
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%03d-glomph.bmp", i);
            EXPECT_EQ(fixture::read_file(dir / "shots" / name), fixture::read_file(dir / "alone" / name))
                << name;
        }
        EXPECT_EQ(names_in(dir / "shots").size(), 2u * files);  // no temporary left
    }
}

}  // namespace
}  // namespace glomph_test
