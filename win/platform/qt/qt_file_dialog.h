// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt desktop's common file dialog: a QFileDialog set up from the
// program's OPENFILENAME record that behaves as the program expects of the
// standard dialog. It gives back a full, clean path; a pattern typed as the
// name lists the matching files; a folder typed as the name is entered; a
// name too long for the program's buffer is refused with a box while the
// dialog stays open; and, unless OFN_NOCHANGEDIR is set, the chosen file's
// folder becomes the current directory.
#pragma once

#include "desktop.h"

class QWidget;

// The box a name too long for the program's buffer gets.
inline constexpr char name_too_long_text[] =
    "This file name is too long.\nChoose a shorter name, or a folder nearer the top.";

// The box a name that does not exist gets when the record sets
// OFN_FILEMUSTEXIST.
inline constexpr char file_not_found_text[] =
    "This file does not exist.\nCheck the name and the folder.";

// The accept button's text in both purposes of the dialog.
inline constexpr char file_dialog_accept_text[] = "OK";

// Runs the dialog modal to `owner` (may be null).
FileDialogAnswer run_qt_file_dialog(QWidget* owner, const OPENFILENAME& record);
