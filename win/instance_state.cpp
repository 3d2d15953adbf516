// SPDX-License-Identifier: GPL-3.0-or-later
// The one copy of WGLOMPH's program-wide state, and its reset.
#include "instance_state.h"

#include <type_traits>

static_assert(std::is_trivially_copyable_v<InstanceState>,
              "the state is plain records, put back to zero by one assignment");

constinit InstanceState instance_state{};

void reset_instance_state() { instance_state = InstanceState{}; }
