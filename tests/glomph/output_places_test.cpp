// SPDX-License-Identifier: GPL-3.0-or-later
// What glomph does with the name its output goes to: a device, FIFO or
// folder there (or a link to one) is never replaced, --force or not; and a
// run killed outright, where the folder's file system makes unnamed files,
// leaves no file behind and the old output whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "fifo_writer.h"
#include "glomph_run.h"
#include "messages.h"
#include "temp_outputs.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

// The file type bits of what `name` itself is (not what a link names).
mode_t kind_of(const fs::path& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

TEST(OutputPlaces, WhatIsNotARegularFileIsNeverReplaced) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "in.bmp");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    const bool made_device = mknod((dir / "null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (made_device) fs::create_symlink("null.png", dir / "link.png");
    const struct {
        const char* name;
        mode_t kind;
    } places[] = {
        {"fifo.png", S_IFIFO}, {"folder.png", S_IFDIR}, {"null.png", S_IFCHR}, {"link.png", S_IFLNK}};
    for (const auto& place : places) {
        if (!made_device && place.kind != S_IFIFO && place.kind != S_IFDIR) continue;
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(place.name) + (force ? " --force" : ""));
            std::vector<std::string> words{"-o", place.name, "in.bmp"};
            if (force) words.insert(words.begin(), "--force");
            const ProgramRun run = run_glomph(words, dir.path());
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.find("glomph: in.bmp: " + std::string(place.name) + " " +
                                   std::string(messages::output_not_regular) + "\n"),
                      0u)
                << run.err;
            EXPECT_EQ(kind_of(dir / place.name), place.kind);
        }
    }
    EXPECT_EQ(dir.names().size(), made_device ? 5u : 3u);
    if (!made_device) GTEST_SKIP() << "device nodes cannot be made here (mknod needs CAP_MKNOD)";
}

// What appears at the name while the output is written (here, between the
// temporary's making and its naming) is looked at where it stands once
// exchanged, and put back: the FIFO is still there, and no temporary.
TEST(OutputPlaces, WhatAppearsDuringTheRunIsPutBack) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "new");
        TempDirectory dir;
        TempOutput temp;
        std::string error;
        ASSERT_TRUE(create_temp_output(dir / "out.png", temp, error)) << error;
        EXPECT_EQ(std::fputs("picture", temp.file), 1);
        EXPECT_EQ(std::fclose(temp.file), 0);
        temp.file = nullptr;
        ASSERT_EQ(mkfifo((dir / "out.png").c_str(), 0600), 0);
        EXPECT_FALSE(commit_temp_output(temp, dir / "out.png", replace, error));
        EXPECT_EQ(error, (dir / "out.png").string() + " " + std::string(messages::output_not_regular));
        EXPECT_EQ(kind_of(dir / "out.png"), static_cast<mode_t>(S_IFIFO));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.png"});
    }
}

// Whether the folder's file system makes unnamed files (O_TMPFILE).
bool makes_unnamed_files(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Killed by SIGKILL (which no program can take) while it waits for the rest
// of a FIFO's picture: nothing new is in the folder, and an output it was
// to replace is as it was.
TEST(OutputPlaces, ARunKilledOutrightLeavesNothing) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "new output");
        TempDirectory dir;
        if (!makes_unnamed_files(dir.path()))
            GTEST_SKIP() << "the test folder's file system does not make unnamed files (O_TMPFILE)";
        Bytes start = fixture::read_file(sample_picture());
        start.resize(1078 + 10 * 800);
        fixture::FifoWriter writer(dir / "in.fifo", start, fixture::FifoWriter::Then::hold_open);
        const Bytes old{'o', 'l', 'd'};
        std::vector<std::string> made{"in.fifo"};
        std::vector<std::string> words{"-o", "out.bmp", "in.fifo"};
        if (force) {
            ASSERT_TRUE(fixture::write_file(dir / "out.bmp", old));
            made.push_back("out.bmp");
            words.insert(words.begin(), "--force");
        }
        const pid_t pid = start_glomph(words, dir.path());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(wait_for_open_file_in(pid, dir.path(), made));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::sort(made.begin(), made.end());
        EXPECT_EQ(dir.names(), made);
        if (force) {
            EXPECT_EQ(fixture::read_file(dir / "out.bmp"), old);
        }
    }
}

}  // namespace
}  // namespace glomph_test
