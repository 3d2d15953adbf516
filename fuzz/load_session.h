// SPDX-License-Identifier: GPL-3.0-or-later
// What the loader's fuzz targets play for each input on a scripted WGLOMPH
// window (load_session.cpp says what it checks and when the window is
// closed): File > Open of the input, checked against the load rules, and
// then, when asked, File > Glomph of what was loaded, checked against the
// console programs' steps.
#pragma once

#include <cstdint>
#include <span>

enum class AfterLoad : std::uint8_t { nothing, glomph };

// Plays the session over `input`, a whole file; a broken rule aborts.
void run_load_session(std::span<const std::uint8_t> input, AfterLoad after_load);
