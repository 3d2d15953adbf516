// SPDX-License-Identifier: GPL-3.0-or-later
// What all of WGLOMPH shares: the program's name and caption, the menu
// commands, its resources, the size of the image block, the program-wide
// state (instance_state.h), the shape of a command's table of message boxes
// with the one helper that shows a box from it, the cursor helper, and
// run_program. The shell (shell.h), the loader (image_load.h) and the reduce
// command (reduce_command.h) each add their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "desktop.h"
#include "instance_state.h"
#include "module.h"
#include "windows.h"

// ---- Names and caption -------------------------------------------------------------------

inline constexpr char program_name[] = "WGLOMPH";
// The main window's caption; also the title of the About box and of the
// reduce command's warning that no picture is loaded.
inline constexpr char window_caption[] = "WGLOMPH v1.0";

// ---- Menu commands ------------------------------------------------------------------

inline constexpr WORD cmd_open = 101;
inline constexpr WORD cmd_reduce = 102;
inline constexpr WORD cmd_clear = 103;
inline constexpr WORD cmd_exit = 104;
inline constexpr WORD cmd_about = 201;

// ---- Resources (res/) ----------------------------------------------------------------

inline constexpr char menu_name[] = "WGLOMPH";
inline constexpr char icon_name[] = "MyIcon";

// The menu "WGLOMPH": one row per item, the popup it sits in first.
extern const MenuTemplate wglomph_menu;
// The icon "MyIcon".
extern const IconTemplate my_icon;
// The module: entry point WinMain, the menu and the icon.
extern const ModuleDefinition wglomph_module;

// Shows one of the two stock cursors, IDC_ARROW or IDC_WAIT.
inline void show_cursor(LPCSTR cursor) { SetCursor(LoadCursor(0, cursor)); }

// ---- The picture's memory -------------------------------------------------------------

inline constexpr DWORD image_block_size = 480800;  // 800 x 601: 600 rows and one to spare

// ---- Message boxes ---------------------------------------------------------------------

// One row of a command's table of message boxes.
struct BoxText {
    const char* text;
    const char* caption;  // nullptr: the box is captioned with the file's name
    UINT style;
    bool beeps;  // MessageBeep(MB_ICONEXCLAMATION) before the box
};

// The box of the loader and of the reduce command when image_block cannot
// be locked.
inline constexpr BoxText lock_failed_box{"Memory Lock Error!\nUnable to globally lock a buffer!",
                                         "Unable to lock...", MB_OK | MB_ICONSTOP, false};

// The row of a table indexed by its enumeration of boxes.
template <typename Box, std::size_t N>
constexpr const BoxText& box_row(const std::array<BoxText, N>& table, Box box) {
    return table[static_cast<std::size_t>(box)];
}

// Shows the box, owned by `owner`, beeping first where the row says so;
// gives the answer.
inline std::int16_t show_box(HWND owner, const BoxText& box, const char* file_name) {
    if (box.beeps) MessageBeep(MB_ICONEXCLAMATION);
    return MessageBox(owner, box.text, box.caption != nullptr ? box.caption : file_name, box.style);
}

// ---- Running the program ---------------------------------------------------------------

// Runs WGLOMPH on a desktop until its message loop ends; gives the exit code.
int run_program(Desktop& desktop, const ModuleStart& start = {});
