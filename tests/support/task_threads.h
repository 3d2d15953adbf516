// SPDX-License-Identifier: GPL-3.0-or-later
// A task hook for the engine and the library (task_hook.h, Options::
// run_tasks) that runs a batch's tasks on four threads at once, each
// claiming the next, as a caller's thread pool does.
#pragma once

#include <cstddef>

namespace fixture {

void run_on_four_threads(void* context, std::size_t count, void (*task)(void* context, std::size_t task),
                         void* task_context);

}  // namespace fixture
