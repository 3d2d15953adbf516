// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for WGLOMPH's File > Glomph command: each input is loaded as
// fuzz_load does it, and an accepted picture is then reduced into a file by
// the command, whose bytes must be the console programs' steps' for the same
// picture (load_session.cpp).
#include <cstdint>
#include <span>

#include "load_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_load_session(std::span(data, size), AfterLoad::glomph);
    return 0;
}
