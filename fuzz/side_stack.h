// SPDX-License-Identifier: GPL-3.0-or-later
// A stack of its own that a function runs on and can leave in the middle,
// to be entered again where it left, like a coroutine. The loader's fuzz
// targets run WGLOMPH on one, so that the program's message loop can wait
// for the next input while the fuzzer's own loop runs, all on one thread.
// The switches are swapcontext's, told to AddressSanitizer where it is
// built in, so that it knows which stack is running.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <memory>

class SideStack {
public:
    // `body` runs on the side stack from the first enter(); it ends with
    // leave_for_good() and never returns.
    SideStack(void (*body)(), std::size_t bytes);
    SideStack(const SideStack&) = delete;
    SideStack& operator=(const SideStack&) = delete;

    // From the caller's stack: runs the side stack until it leaves.
    void enter();
    // From the side stack: back to where enter() was called; returns at the
    // next enter().
    void leave();
    // From the side stack, the last time: back to enter(), never to return.
    [[noreturn]] void leave_for_good();

private:
    static void start();

    std::unique_ptr<char[]> stack_;
    std::size_t bytes_;
    void (*body_)();
    ucontext_t caller_{};
    ucontext_t side_{};
    const void* caller_bottom_ = nullptr;  // the caller's stack, as the sanitizer gives it
    std::size_t caller_bytes_ = 0;
};
