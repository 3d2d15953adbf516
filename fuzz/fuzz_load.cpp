// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for WGLOMPH's loader: each input is loaded by File > Open on
// the scripted desktop and by the load rules alone, which must agree
// (load_session.cpp).
#include <cstdint>
#include <span>

#include "load_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_load_session(std::span(data, size), AfterLoad::nothing);
    return 0;
}
