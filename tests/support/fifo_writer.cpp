// SPDX-License-Identifier: GPL-3.0-or-later
// The FIFO writer of the tests.
#include "fifo_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace fixture {

// Creates the FIFO, then feeds it from a thread whose open blocks until some reader opens the
// other end. Constructor and destructor meet through gone_, guarded by lock_: a writer told to
// hold open waits for it before closing its descriptor. The thread uses the object's members, so
// the destructor joins it before they go.
FifoWriter::FifoWriter(std::filesystem::path path, Bytes bytes, Then then) : path_(std::move(path)) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << path_;
    thread_ = std::thread([this, bytes = std::move(bytes), then] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader that stops early gives EPIPE
        const int fd = open(path_.c_str(), O_WRONLY);       // waits for the reader
        if (fd < 0) return;
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (then == Then::hold_open) {
            std::unique_lock<std::mutex> hold(lock_);
            going_.wait(hold, [this] { return gone_; });
        }
        close(fd);
    });
}

FifoWriter::~FifoWriter() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        gone_ = true;
    }
    going_.notify_all();
    // Opened without blocking, the read end succeeds at once and releases a thread still waiting
    // in its own open; coming after the join, it would leave that join waiting.
    const int stand_in = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (stand_in >= 0) close(stand_in);
}

}  // namespace fixture
