// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's picture (image_load.cpp), from the file to the window and back
// to nothing: the file dialog set-up for loading and for saving, File > Open
// and the file named at start, load_bitmap and show_image, and the ways the
// picture is forgotten (clear_window, drop_palette, File > Clear); the
// dialog's filter, titles and preset name; and the table of load_bitmap's
// failure boxes. The shell and the reduce command call these; they call
// neither. The records they fill are the program-wide state's
// (instance_state.h); the rules by which a file is read are image_rules.h's.
#pragma once

#include <array>
#include <cstdint>

#include "image_rules.h"
#include "wglomph.h"

// ---- The file dialog ---------------------------------------------------------------------

enum class FileDialogPurpose : std::uint8_t { load, save };

// Description and pattern, each ended by a zero byte; the literal's own zero
// ends the list.
inline constexpr char bmp_filter[] = "BMP Files(*.BMP)\0*.BMP\0";
inline constexpr char load_dialog_title[] = "Select/Enter BMP Input File For Load";
inline constexpr char save_dialog_title[] = "Select/Enter BMP Output File For Save";
inline constexpr char save_preset_name[] = "temp.bmp";
inline constexpr DWORD file_dialog_record_size = 72;  // the 16-bit interface's OPENFILENAME

// Fills file_dialog for a dialog owned by `owner`: for loading with an empty
// name, for saving with the name "temp.bmp".
void setup_file_dialog(HWND owner, FileDialogPurpose purpose);

// ---- Loading and showing ----------------------------------------------------------------

// File > Open: the dialog, then load_bitmap with the chosen name.
void open_command(HWND window);

// Opens a file named when the program was started, as File > Open does once
// the dialog has given that name back: the same state, checks and boxes.
void open_named_file(HWND window, const char* file_name);

// Loads the named file into image_block and the picture's records and shows
// it; a failure is reported in its box, owned by the window. A file that
// cannot be opened leaves the shown picture as it was; any later failure
// leaves the window black and the picture forgotten (image_shown 0, no
// palette).
void load_bitmap(const char* file_name, HWND window);

// Draws the current picture at the top-left corner through window_dc; gives
// false when image_block cannot be locked.
bool show_image();

// ---- Forgetting the picture ----------------------------------------------------------------

// Fills the client area black through window_dc and clears image_shown
// (nothing when window_dc is 0). image_block and image_palette stay.
void clear_window(HWND window);

// Drops the picture's palette, the one way every path does it: when there
// is one, selects previous_palette back into window_dc and deletes it; then
// image_palette is 0.
void drop_palette();

// File > Clear: the window black and the picture's palette dropped.
void clear_command(HWND window);

// ---- load_bitmap's failures ------------------------------------------------------------------

// In the order of the checks.
enum class LoadFailure : std::uint8_t {
    cannot_open,
    format_not_supported,
    too_large,
    cannot_lock_for_reading,
    cannot_lock_for_drawing,
};

// Indexed by LoadFailure. The file problems beep first and are captioned
// with the file's name.
inline constexpr std::array<BoxText, 5> load_failure_boxes{{
    {"Problems Were Encountered Opening The File.", nullptr, MB_OK | MB_ICONEXCLAMATION, true},
    {"Format is not supported...", nullptr, MB_OK | MB_ICONEXCLAMATION, true},
    {"File is too large to display...", nullptr, MB_OK | MB_ICONEXCLAMATION, true},
    lock_failed_box,
    lock_failed_box,
}};
