// SPDX-License-Identifier: GPL-3.0-or-later
// SideStack (side_stack.h): swapcontext between the caller's stack and the
// side stack, with AddressSanitizer's fiber notes around every switch.
#include "side_stack.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define GLOMPH_SIDE_STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLOMPH_SIDE_STACK_ASAN 1
#endif
#endif

#if defined(GLOMPH_SIDE_STACK_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The sanitizer's notes: a switch to the stack at `bottom` begins (the
// running stack's fake frames kept in `fake_stack`, or none when it is left
// for good), and a switch has ended (the stack left, when asked for).
void switch_begins(void** fake_stack, const void* bottom, std::size_t bytes) {
#if defined(GLOMPH_SIDE_STACK_ASAN)
    __sanitizer_start_switch_fiber(fake_stack, bottom, bytes);
#else
    (void)fake_stack;
    (void)bottom;
    (void)bytes;
#endif
}

void switch_ended(void* fake_stack, const void** left_bottom, std::size_t* left_bytes) {
#if defined(GLOMPH_SIDE_STACK_ASAN)
    __sanitizer_finish_switch_fiber(fake_stack, left_bottom, left_bytes);
#else
    (void)fake_stack;
    (void)left_bottom;
    (void)left_bytes;
#endif
}

// The side stack that makecontext starts: one at a time, the one entering.
SideStack* starting = nullptr;

[[noreturn]] void switch_failed() {
    std::fprintf(stderr, "harness: cannot switch stacks\n");
    std::abort();
}

}  // namespace

SideStack::SideStack(void (*body)(), std::size_t bytes)
    : stack_(new char[bytes]), bytes_(bytes), body_(body) {
    if (getcontext(&side_) != 0) switch_failed();
    side_.uc_stack.ss_sp = stack_.get();
    side_.uc_stack.ss_size = bytes_;
    side_.uc_link = nullptr;
    makecontext(&side_, start, 0);
}

void SideStack::start() {
    SideStack* self = starting;
    switch_ended(nullptr, &self->caller_bottom_, &self->caller_bytes_);
    self->body_();
    self->leave_for_good();
}

void SideStack::enter() {
    starting = this;
    void* fake_stack = nullptr;
    switch_begins(&fake_stack, stack_.get(), bytes_);
    if (swapcontext(&caller_, &side_) != 0) switch_failed();
    switch_ended(fake_stack, nullptr, nullptr);
}

void SideStack::leave() {
    void* fake_stack = nullptr;
    switch_begins(&fake_stack, caller_bottom_, caller_bytes_);
    if (swapcontext(&side_, &caller_) != 0) switch_failed();
    switch_ended(fake_stack, &caller_bottom_, &caller_bytes_);
}

void SideStack::leave_for_good() {
    switch_begins(nullptr, caller_bottom_, caller_bytes_);
    setcontext(&caller_);
    switch_failed();
}
