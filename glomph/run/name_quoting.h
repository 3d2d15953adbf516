// SPDX-License-Identifier: GPL-3.0-or-later
// File names as glomph's messages show them. A name with a control
// character (a newline above all) is shown as the shell writes it and as
// `ls` quotes it, $'a\nb.png', so that a message about one file is always
// one line and the name can be pasted back; any other name as it is. The
// --json report keeps its own (JSON) escaping.
#pragma once

#include <string>
#include <string_view>

std::string quoted_name(std::string_view name);
