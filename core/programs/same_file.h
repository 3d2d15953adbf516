// SPDX-License-Identifier: GPL-3.0-or-later
// Telling an output name from the input a program has open, so that no
// program writes its output over its input.
#pragma once

#include <cstdio>

namespace glomph {

// Whether `name` names the file open as `open` (one device and inode, so
// another spelling of the path or a hard or symbolic link to it too): an
// output that would overwrite the input. False when either cannot be looked at.
bool names_open_file(std::FILE* open, const char* name);

}  // namespace glomph
