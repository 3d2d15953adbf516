// SPDX-License-Identifier: GPL-3.0-or-later
// Spawning programs and collecting what they print, and finding Pillow.
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

// Starts a child with its output redirected into two pipes, reads both until they end, then reaps
// the child and turns its wait status into the run's status. The Pillow search uses the same run
// as its probe, so a candidate that cannot be started simply counts as unsuitable.
extern char** environ;

namespace cli_test {

ProgramRun run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::filesystem::path& directory) {
    ProgramRun run;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies dup2 puts on 1 and 2
    // do not carry the flag and survive.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return run;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // The change happens in the child alone, so the tests' own current directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before reading starts: a pipe reports its end only once no
    // write end is open.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Drain both pipes together so that neither can fill up and stall the
    // program. A program that runs away (prints without end or never ends)
    // is killed, and the run counts as not exited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    constexpr std::size_t output_limit = 16u << 20;
    bool killed = false;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    while (spawned == 0 && open_count > 0) {
        const bool too_long = std::chrono::steady_clock::now() > deadline;
        // Checked between reads, so the output may pass the limit by up to two buffers. After the
        // kill the loop goes on draining until both pipes end, and the flag prevents a second kill
        // and failure.
        if (!killed && (too_long || run.out.size() + run.err.size() > output_limit)) {
            ADD_FAILURE() << program << " ran away and was killed";
            kill(pid, SIGKILL);
            killed = true;
        }
        // The timeout of one second brings the loop back to the deadline check even when the
        // program prints nothing.
        if (poll(fds, 2, 1000) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips a negative descriptor, so a finished stream no longer wakes the loop.
                // A read error other than EINTR ends the stream too.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (spawned != 0) return run;

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, or killed above, keeps the status -1.
    if (WIFEXITED(wait_status) && !killed) run.status = WEXITSTATUS(wait_status);
    return run;
}

const std::string& glomph32_program() {
    static const std::string path = GLOMPH32_PROGRAM;
    return path;
}

const std::string& glomph25_program() {
    static const std::string path = GLOMPH25_PROGRAM;
    return path;
}

const std::string& python_with_pillow() {
    static const std::string found = [] {
        TempDirectory dir;
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (run_program(candidate, {"-c", "import PIL.Image"}, dir.path()).status == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

}  // namespace cli_test
