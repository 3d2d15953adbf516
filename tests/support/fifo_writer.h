// SPDX-License-Identifier: GPL-3.0-or-later
// A FIFO filled from a thread of its own once a reader opens it, as the
// program at the other end of a pipe would. The writer may hold the FIFO
// open after its bytes, as a slow writer does, until it goes. A reader that
// never comes is stood in for when the writer goes, and a reader that stops
// early gives the writer an error, not SIGPIPE, so neither can hang or end
// the test.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bitmap_fixture.h"

namespace fixture {

class FifoWriter {
public:
    enum class Then { close, hold_open };
    // Makes the FIFO at `path` (a test failure when it cannot) and starts writing.
    FifoWriter(std::filesystem::path path, Bytes bytes, Then then = Then::close);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    std::filesystem::path path_;
    std::mutex lock_;
    std::condition_variable going_;
    bool gone_ = false;
    std::thread thread_;
};

}  // namespace fixture
