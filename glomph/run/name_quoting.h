// SPDX-License-Identifier: GPL-3.0-or-later
// File names as glomph's messages show them: as `ls --quoting-style=
// shell-escape` shows them in a UTF-8 locale, so that a message about one
// file is always one line and the name can be pasted back into a shell. A
// name the shell reads as it is stays as it is; one with a space, a quote
// or another character the shell treats specially is put between single
// quotes ('a b.png'), or double quotes when a single quote is its only
// such character ("it's.png"); a control character, a character that does
// not print or a byte that is not part of valid UTF-8 is written as the
// shell's $'...' escape between them ('a'$'\n''b.png', 'bad'$'\377''.png').
// The --json report keeps its own (JSON) escaping.
#pragma once

#include <string>
#include <string_view>

std::string quoted_name(std::string_view name);
