// SPDX-License-Identifier: GPL-3.0-or-later
// glomph in a build of documents: output names kept or given a suffix of
// one's own, inputs replaced in place (and left whole when the run is cut
// short), a quality floor and outputs that would not be smaller, and what
// a folder scan takes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    EXPECT_EQ(fixture::read_file(dir / "out/cover.bmp").size(), 1078u + 400u * 536u);  // 533 wide

    // An output folder inside the scanned one is not scanned again.
    for (const char* again : {"--force", "--skip-existing"}) {
        const ProgramRun inside =
            run_glomph({again, "--suffix", "", "-r", "shots", "-d", "shots/small"}, dir.path());
        ASSERT_EQ(inside.status, 0) << inside.err;
        EXPECT_EQ(files_below(dir / "shots/small"), files_below(dir / "out")) << again;
    }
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

// The sample as PNG and BMP (PSNR 53.14 dB) and a flat picture, exact
// (no error, so no PSNR), with or without a file that is no picture.
TEST(Quality, AFileBelowTheFloorFailsWithItsOwnLineAndStatus) {
    TempDirectory dir;
    fs::copy_file(fs::path(sample_picture()).replace_extension(".png"), dir / "shot.png");
    fs::copy_file(sample_picture(), dir / "shot.bmp");
    ASSERT_TRUE(fixture::write_file(
        dir / "flat.bmp", true_colour_bmp(30, 30, std::vector<ColourPixel>(900, {{1, 2, 3}}))));
    ASSERT_TRUE(fixture::write_file(dir / "broken.bmp", Bytes{'B', 'M'}));
    // The sample's PSNR as --json gives it, two decimals: the floors go
    // above and just below it.
    const ProgramRun probe = run_glomph({"--json", "-o", "probe.png", "shot.png"}, dir.path());
    ASSERT_EQ(probe.status, 0) << probe.err;
    fs::remove(dir / "probe.png");
    const std::size_t at = probe.out.find("\"psnr\": ");
    ASSERT_NE(at, std::string::npos) << probe.out;
    const std::string psnr = probe.out.substr(at + 8, probe.out.find(',', at) - at - 8);
    const double value = std::stod(psnr);
    const std::string above = std::to_string(static_cast<int>(value) + 5);
    const std::string below = std::to_string(value - 0.05);
    const struct {
        std::string floor;
        bool with_broken;
        int status;
        std::vector<std::string> written;
    } cases[] = {
        {above, false, 3, {"flat-glomph.bmp"}},
        {above, true, 1, {"flat-glomph.bmp"}},
        {below, false, 0, {"flat-glomph.bmp", "shot-glomph.bmp", "shot-glomph.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor + (c.with_broken ? " with a broken file" : ""));
        std::vector<std::string> words{"--min-psnr", c.floor,    "--json",
                                       "shot.png",   "shot.bmp", "flat.bmp"};
        if (c.with_broken) words.push_back("broken.bmp");
        const ProgramRun run = run_glomph(words, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> written;
        for (const std::string& name : dir.names())
            if (name.find("-glomph") != std::string::npos) written.push_back(name);
        EXPECT_EQ(written, c.written);
        for (const char* name : {"shot.png", "shot.bmp"}) {
            const std::string line = std::string("glomph: ") + name + ": PSNR " + psnr +
                                     " dB, below --min-psnr " + above + "; not written\n";
            EXPECT_EQ(run.err.find(line) != std::string::npos, c.status != 0) << run.err;
            EXPECT_NE(run.out.find(std::string("{\"name\": \"") + name), std::string::npos);
        }
        EXPECT_NE(run.out.find("\"psnr\": " + psnr + ", \"status\": \"" +
                               std::string(c.status == 0 ? "ok" : "failed")),
                  std::string::npos)
            << run.out;
        for (const std::string& name : written) fs::remove(dir / name);
    }
}

// A smooth gradient's PNG reduced is larger than itself (its rows filter
// to next to nothing; a palette's indices do not); the sample's BMP
// reduced is smaller.
TEST(Quality, AnOutputNotSmallerThanItsInputIsSkipped) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    rgba_png(
        "shot.png", 60, 40,
        [](int x, int y) {
            return static_cast<std::uint32_t>(x * 4) << 24 | static_cast<std::uint32_t>(y * 6) << 16 |
                   static_cast<std::uint32_t>((x + y) * 2) << 8 | 0xFFu;
        },
        dir.path());
    fs::copy_file(sample_picture(), dir / "shot.bmp");
    const ProgramRun run =
        run_glomph({"--skip-if-larger", "-v", "--json", "shot.png", "shot.bmp"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"shot-glomph.bmp", "shot.bmp", "shot.png"}));
    const std::size_t input = fs::file_size(dir / "shot.png");
    EXPECT_NE(run.err.find("glomph: shot.png: shot-glomph.png would be "), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find(" bytes, not smaller than the input's " + std::to_string(input) + ", skipped\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("glomph: 1 of 2 files reduced, 1 skipped, 0 failed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"status\": \"skipped\""), std::string::npos) << run.out;

    // In place, the input is then left as it was.
    const Bytes before = fixture::read_file(dir / "shot.png");
    EXPECT_EQ(run_glomph({"--skip-if-larger", "--in-place", "shot.png"}, dir.path()).status, 0);
    EXPECT_EQ(fixture::read_file(dir / "shot.png"), before);
}

// What a scan takes: pictures and links to them, not links to folders,
// hidden names unless given, nor glomph's outputs; -v says why for each.
TEST(Scan, FollowsLinksToFilesAndLeavesHiddenNamesOut) {
    TempDirectory dir;
    const fs::path png = fs::path(sample_picture()).replace_extension(".png");
    fs::create_directories(dir / "shots/.drafts");
    fs::create_directories(dir / "elsewhere");
    fs::copy_file(png, dir / "shots/a.png");
    fs::copy_file(png, dir / "shots/.b.png");
    fs::copy_file(png, dir / "shots/.drafts/c.png");
    fs::copy_file(png, dir / "shots/old-glomph.png");
    fs::copy_file(sample_picture(), dir / "elsewhere/x.bmp");
    fs::create_symlink("a.png", dir / "shots/same.png");
    fs::create_symlink("../elsewhere/x.bmp", dir / "shots/outside.bmp");
    fs::create_symlink("../elsewhere", dir / "shots/folder");
    fs::create_symlink("missing.png", dir / "shots/broken.png");
    const Bytes target = fixture::read_file(dir / "elsewhere/x.bmp");

    const ProgramRun run = run_glomph({"-v", "-r", "shots"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("glomph: 3 files on"), std::string::npos) << run.err;
    for (const char* output :
         {"shots/a-glomph.png", "shots/same-glomph.png", "shots/outside-glomph.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / output))) << output;
    }
    EXPECT_EQ(fixture::read_file(dir / "elsewhere/x.bmp"), target);
    EXPECT_EQ(files_below(dir / "elsewhere"),
              std::vector<std::string>{"x.bmp"});  // nothing written there
    for (const char* line : {
             "glomph: shots/.drafts: a hidden folder, skipped\n",
             "glomph: shots/.b.png: a hidden file, skipped\n",
             "glomph: shots/old-glomph.png: glomph's own output, skipped\n",
             "glomph: shots/folder: a symbolic link to a folder, not followed\n",
             "glomph: shots/broken.png: a symbolic link to nothing or to no regular file, skipped\n",
         }) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    }
    // Without -v none of that is said. An output whose name is a link
    // replaces the link and leaves what it names alone.
    fs::remove(dir / "shots/outside-glomph.bmp");
    ASSERT_TRUE(fixture::write_file(dir / "elsewhere/kept.bmp", Bytes{'k', 'e', 'p', 't'}));
    fs::create_symlink("../elsewhere/kept.bmp", dir / "shots/outside-glomph.bmp");
    const ProgramRun quiet = run_glomph({"-f", "-r", "shots"}, dir.path());
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "shots/outside-glomph.bmp")));
    EXPECT_EQ(fixture::read_file(dir / "elsewhere/kept.bmp"), (Bytes{'k', 'e', 'p', 't'}));

    // A hidden folder named on the command line is scanned; in place, a
    // link is left out rather than replaced by a file.
    const ProgramRun named = run_glomph({"-v", "-r", "shots/.drafts"}, dir.path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(dir / "shots/.drafts/c-glomph.png"));
    const ProgramRun in_place = run_glomph({"-v", "--in-place", "-r", "shots"}, dir.path());
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_NE(in_place.err.find("glomph: shots/same.png: a symbolic link, not replaced in place\n"),
              std::string::npos)
        << in_place.err;
    EXPECT_TRUE(fs::is_symlink(dir / "shots/same.png"));
    EXPECT_EQ(fixture::read_file(dir / "elsewhere/x.bmp"), target);
}

// The inode and permission bits of each file, by name.
struct FileIdentity {
    ino_t inode = 0;
    mode_t mode = 0;
};
FileIdentity identity(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
    return {status.st_ino, static_cast<mode_t>(status.st_mode & 07777)};
}

TEST(InPlace, EachInputIsReplacedInItsFormatAndKeepsItsMode) {
    TempDirectory dir;
    make_tree(dir / "shots");
    fs::create_directories(dir / "expected");
    for (const char* name : {"cover.bmp", "part1/figure1.png"}) {
        const fs::path expected = dir / "expected" / fs::path(name).filename();
        ASSERT_EQ(run_glomph({"-o", expected.string(), "shots/" + std::string(name)}, dir.path()).status,
                  0);
    }
    ASSERT_EQ(chmod((dir / "shots/cover.bmp").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir / "shots/part1/figure1.png").c_str(), 0754), 0);
    const ProgramRun run = run_glomph({"--in-place", "--suffix", "", "-r", "shots"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files_below(dir / "shots"),
              (std::vector<std::string>{"cover.bmp", "part1/figure1.png", "part1/figures/figure2.bmp"}));
    EXPECT_EQ(fixture::read_file(dir / "shots/cover.bmp"),
              fixture::read_file(dir / "expected/cover.bmp"));
    EXPECT_EQ(fixture::read_file(dir / "shots/part1/figure1.png"),
              fixture::read_file(dir / "expected/figure1.png"));
    EXPECT_EQ(identity(dir / "shots/cover.bmp").mode, 0600u);
    EXPECT_EQ(identity(dir / "shots/part1/figure1.png").mode, 0754u);

    // A link is not replaced by a file: refused, and what it names kept.
    fs::create_symlink("cover.bmp", dir / "shots/link.bmp");
    const Bytes before = fixture::read_file(dir / "shots/cover.bmp");
    const ProgramRun link = run_glomph({"--in-place", "shots/link.bmp"}, dir.path());
    EXPECT_EQ(link.status, 1);
    EXPECT_NE(link.err.find("glomph: shots/link.bmp: shots/link.bmp is not a regular file"),
              std::string::npos)
        << link.err;
    EXPECT_TRUE(fs::is_symlink(dir / "shots/link.bmp"));
    EXPECT_EQ(fixture::read_file(dir / "shots/cover.bmp"), before);
}

// A run over a folder cut short, by SIGINT or SIGKILL, after the k-th
// input is replaced: every input is then whole, its old bytes or its
// reduction, with its mode, and nothing else is in the folder but, after a
// SIGKILL, an old file under its hidden temporary name.
TEST(InPlace, AnInterruptedRunLeavesEveryInputOldOrNew) {
    TempDirectory expected;
    ASSERT_EQ(run_glomph({"-o", "reduced.bmp", sample_picture().string()}, expected.path()).status, 0);
    const Bytes original = fixture::read_file(sample_picture());
    const Bytes reduced = fixture::read_file(expected / "reduced.bmp");
    constexpr int files = 16;
    std::mt19937 random(std::random_device{}());
    for (int signal_number : {SIGINT, SIGKILL}) {
        for (int round = 0; round < 3; ++round) {
            const int k = std::uniform_int_distribution<int>(1, files - 1)(random);
            SCOPED_TRACE(std::to_string(signal_number) + " after " + std::to_string(k));
            TempDirectory dir;
            std::vector<std::string> names;
            std::vector<FileIdentity> before;
            for (int i = 0; i < files; ++i) {
                names.push_back("shot" + std::to_string(10 + i) + ".bmp");
                ASSERT_TRUE(fixture::write_file(dir / names.back(), original));
                ASSERT_EQ(chmod((dir / names.back()).c_str(), i % 2 == 0 ? 0640 : 0604), 0);
                before.push_back(identity(dir / names.back()));
            }
            const pid_t pid = start_glomph({"--in-place", "-j", "2", "-r", "."}, dir.path());
            ASSERT_GT(pid, 0);
            // Waits until k inputs have a new file at their name, or glomph ends.
            int status = 0;
            bool ended = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            for (;;) {
                int replaced = 0;
                for (int i = 0; i < files; ++i) {
                    struct stat now {};
                    if (stat((dir / names[i]).c_str(), &now) == 0 && now.st_ino != before[i].inode)
                        ++replaced;
                }
                if (replaced >= k) break;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    ended = true;
                    break;
                }
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::yield();
            }
            if (!ended) {
                kill(pid, signal_number);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
            }
            // SIGINT lets glomph finish what it is doing: nothing is left. A
            // SIGKILL in the instant between the exchange of an old file with
            // its replacement and the removal of the old one leaves that old
            // file under its hidden temporary name (".NAME.XXXXXX"), whole;
            // no input is ever without its old bytes or its new ones.
            for (const std::string& name : dir.names()) {
                if (std::find(names.begin(), names.end(), name) != names.end()) continue;
                SCOPED_TRACE(name);
                const bool hidden_temporary = signal_number == SIGKILL && name.size() > 8 &&
                                              name.front() == '.' && name[name.size() - 7] == '.';
                EXPECT_TRUE(hidden_temporary);
                const Bytes left = fixture::read_file(dir / name);
                EXPECT_TRUE(left == original || left == reduced) << left.size();
            }
            int replaced = 0;
            for (int i = 0; i < files; ++i) {
                SCOPED_TRACE(names[i]);
                const Bytes now = fixture::read_file(dir / names[i]);
                EXPECT_TRUE(now == original || now == reduced) << now.size();
                replaced += now == reduced ? 1 : 0;
                EXPECT_EQ(identity(dir / names[i]).mode, before[i].mode);
            }
            EXPECT_GE(replaced, k);
        }
    }
}

}  // namespace
}  // namespace glomph_test
