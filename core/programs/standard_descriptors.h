// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, output and error held open before a program opens
// anything: a program started with one of them closed would otherwise give
// that number to the first file it opens, and its messages or report would
// be written into that file.
#pragma once

namespace glomph {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; false
// (with errno) when one is closed and /dev/null cannot be opened on it.
// With `closed`, closed[fd] tells whether descriptor fd was closed, so that
// a program can refuse to write what was asked of it into /dev/null.
bool hold_standard_descriptors(bool* closed = nullptr);

}  // namespace glomph
