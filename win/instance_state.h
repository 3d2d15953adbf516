// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's program-wide state: every record that the shell, the loader and
// the reduce command keep from one message to the next, as the fields of one
// InstanceState, and reset_instance_state, which puts all of it back to the
// zero state a new instance starts with. A record added to the program is a
// field here, so the reset cannot miss it. The code names each record
// through instance_state. Handles are 16-bit; 0 means "none".
#pragma once

#include <array>
#include <cstdint>

#include "bmp_format.h"
#include "colour_mapping.h"
#include "engines.h"
#include "image_rules.h"
#include "reduction_run.h"
#include "windows.h"

struct InstanceState {
    // ---- The shell (shell.cpp) ----
    HDC window_dc;                  // held from WM_CREATE to WM_DESTROY
    HGLOBAL image_block;            // the same; moveable, not zero-filled
    char creation_error_text[256];  // collects the failure text while the window is created

    // ---- The picture: loading, display and clearing (image_load.cpp) ----
    std::uint16_t image_shown;   // 1 while image_block holds a picture that is drawn
    HPALETTE image_palette;      // the current picture's logical palette, or 0
    HPALETTE previous_palette;   // selected in window_dc before image_palette
    OPENFILENAME file_dialog;    // the one dialog record, for loading and for saving
    char dialog_file_name[256];  // the dialog returns the chosen path here
    char custom_filter[40];      // handed to every dialog and never cleared
    // The current picture's records, together the 1078 bytes of a header
    // block, image_info in 8-bit form.
    glomph::BITMAPFILEHEADER image_file_header;
    glomph::BITMAPINFO image_info;
    std::uint16_t image_width;
    std::uint16_t image_height;
    LOGPALETTE palette_record;                             // filled before each CreatePalette
    std::array<std::uint8_t, row_buffer_size> row_buffer;  // one packed row of a 1- or 4-bit file

    // ---- The reduce command (reduce_command.cpp) ----
    glomph::BmpHeaderBlock output_header;    // the file being written: a copy of the picture's records
    glomph::ReductionState reduction_state;  // its clip_shift is the command's shift
    glomph::ReductionWork reduction_work;    // the engines' work areas; each run zeroes its output_row
};

// The one copy of the instance's state, zero at start (instance_state.cpp).
extern InstanceState instance_state;

// Sets every record back to zero, as a new instance has it. A new instance
// of the real program never needs this: its state starts at zero. It serves
// test sessions and fuzz runs that run the program more than once in one
// process.
void reset_instance_state();
