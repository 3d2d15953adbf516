// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's File > Glomph command (reduce_command.cpp): its menu handler,
// one attempt at reducing the shown picture into a file, the rule that
// forces the name's extension, and the table of the command's message boxes.
// Its records (output_header, reduction_state, reduction_work) are the
// program-wide state's (instance_state.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "wglomph.h"

// The handler of cmd_reduce: the save dialog, then attempts at the chosen
// name until one is written or stops; a written file is loaded and shown.
void reduce_command(HWND window);

// The name buffer the file dialog fills (dialog_file_name).
using DialogName = std::span<char, sizeof instance_state.dialog_file_name>;

// Ends the name at its first '.' (anywhere in the path) and appends ".BMP",
// in place; applied again it changes nothing. Gives false, and leaves the
// buffer as it was, when the name is not ended within the buffer or the
// result would not fit in it with its ending zero.
bool force_bmp_extension(DialogName name);

// One attempt at reducing the shown picture into the named file with the
// current clip_shift. Gives -1 when it stopped (declined, or a failure was
// reported in a box), 0 when the file was written and finalised, and above
// 0 when the user asked for fewer colours: clip_shift has been raised by one
// and the result is its new value.
std::int16_t reduce_to_file(DialogName name, HWND owner);

// ---- The command's message boxes ------------------------------------------------------------

enum class ReduceBox : std::uint8_t {
    not_loaded,         // the command was chosen with no picture shown
    overwrite,          // the forced name names a file that exists
    lock_error,         // image_block could not be locked
    creation_error,     // the output could not be created
    too_many_colours,   // palette overflow: the file was deleted; retry with fewer colours?
    header_error,       // the output could not be reopened to write its final header
    name_too_long,      // the chosen name leaves no room in its buffer for ".BMP"
    write_failed,       // a write or the close of the output failed; the file was deleted
    write_failed_kept,  // the same, but the incomplete file could not be deleted
};

// Indexed by ReduceBox. No box of the command is preceded by a beep.
inline constexpr std::array<BoxText, 9> reduce_boxes{{
    {"A .BMP File Has Not Been Loaded!", window_caption, MB_OK | MB_ICONEXCLAMATION, false},
    {"BMP file Already Exists.\n\nOverwrite?", nullptr, MB_YESNO | MB_ICONQUESTION, false},
    lock_failed_box,
    {"File Creation Error! Cannot Continue.", nullptr, MB_OK | MB_ICONSTOP, false},
    {"Unable To Create File! File Removed!\nToo Many Colors!\n\nDo You Want To Try Fewer Colors?",
     nullptr, MB_YESNO | MB_ICONQUESTION, false},
    {"Unable To Write To File!\nUnable to Create Header!", nullptr, MB_OK | MB_ICONSTOP, false},
    {"File Name Too Long!\nNo Room For The .BMP Extension.\n\nPlease Choose A Shorter Name.", nullptr,
     MB_OK | MB_ICONSTOP, false},
    {"Unable To Write To File! File Removed!\nThe Disk May Be Full.", nullptr, MB_OK | MB_ICONSTOP,
     false},
    {"Unable To Write To File!\nThe File Is Incomplete And Could Not Be Removed.", nullptr,
     MB_OK | MB_ICONSTOP, false},
}};
