// What WGLOMPH's loader and display (image.cpp) add to wglomph.h: the file
// dialog's filter, titles and preset names, the custom filter buffer every
// dialog shares, the table of load_bitmap's failure boxes, and the
// picture's palette record and packed-row buffer.
#pragma once

#include <array>
#include <cstdint>

#include "image_rules.h"
#include "wglomph.h"

// ---- The file dialog ---------------------------------------------------------------------

// Description and pattern, each ended by a zero byte; the literal's own zero
// ends the list.
inline constexpr char bmp_filter[] = "BMP Files(*.BMP)\0*.BMP\0";
inline constexpr char load_dialog_title[] = "Select/Enter BMP Input File For Load";
inline constexpr char save_dialog_title[] = "Select/Enter BMP Output File For Save";
inline constexpr char save_preset_name[] = "temp.bmp";
inline constexpr DWORD file_dialog_record_size = 72;  // the 16-bit interface's OPENFILENAME

// Handed to every dialog as its custom filter and never cleared, so what one
// dialog leaves in it is offered to the next.
extern char custom_filter[40];

// ---- load_bitmap's failures ------------------------------------------------------------------

enum class LoadFailure : std::uint8_t {
    cannot_open,
    format_not_supported,
    too_large,
    cannot_lock_for_reading,
    cannot_lock_for_drawing,
};

struct LoadFailureBox {
    LoadFailure failure;
    bool beeps;          // MessageBeep(MB_ICONEXCLAMATION) before the box
    const char* text;
    const char* title;   // nullptr: the file name as the dialog gave it
    UINT style;
};

inline constexpr char lock_failed_text[] = "Memory Lock Error!\nUnable to globally lock a buffer!";
inline constexpr char lock_failed_title[] = "Unable to lock...";

// In the order of the checks; indexed by LoadFailure.
inline constexpr std::array<LoadFailureBox, 5> load_failure_boxes{{
    {LoadFailure::cannot_open, true, "Problems Were Encountered Opening The File.", nullptr,
     MB_OK | MB_ICONEXCLAMATION},
    {LoadFailure::format_not_supported, true, "Format is not supported...", nullptr,
     MB_OK | MB_ICONEXCLAMATION},
    {LoadFailure::too_large, true, "File is too large to display...", nullptr,
     MB_OK | MB_ICONEXCLAMATION},
    {LoadFailure::cannot_lock_for_reading, false, lock_failed_text, lock_failed_title,
     MB_OK | MB_ICONSTOP},
    {LoadFailure::cannot_lock_for_drawing, false, lock_failed_text, lock_failed_title,
     MB_OK | MB_ICONSTOP},
}};

constexpr const LoadFailureBox& failure_box(LoadFailure failure) {
    return load_failure_boxes[static_cast<std::size_t>(failure)];
}

// ---- Working records ------------------------------------------------------------------------

// Filled before each CreatePalette: the picture's colours, then black.
extern LOGPALETTE palette_record;
// One packed row of a 1- or 4-bit file.
extern std::array<std::uint8_t, row_buffer_size> row_buffer;
