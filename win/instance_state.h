// WGLOMPH's program-wide state: every record that the shell, the loader and
// the reduce command keep from one message to the next, as the fields of one
// InstanceState, and reset_instance_state, which puts all of it back to the
// zero state a new instance starts with. A record added to the program is a
// field here, so the reset cannot miss it. The code names each record by its
// own name, a reference to its field. Handles are 16-bit; 0 means "none".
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
    std::uint16_t image_shown;      // 1 while image_block holds a picture that is drawn
    HPALETTE image_palette;         // the current picture's logical palette, or 0
    HPALETTE previous_palette;      // selected in window_dc before image_palette
    char creation_error_text[256];  // collects the failure text while the window is created

    // ---- Loading and display (image_load.cpp) ----
    OPENFILENAME file_dialog;            // the one dialog record, for loading and for saving
    char dialog_file_name[256];          // the dialog returns the chosen path here
    char custom_filter[40];              // handed to every dialog and never cleared
    BITMAPFILEHEADER image_file_header;  // the current picture's records, in 8-bit form
    BITMAPINFO image_info;
    std::uint16_t image_width;
    std::uint16_t image_height;
    LOGPALETTE palette_record;                             // filled before each CreatePalette
    std::array<std::uint8_t, row_buffer_size> row_buffer;  // one packed row of a 1- or 4-bit file

    // ---- The reduce command (reduce_command.cpp) ----
    BmpHeaderBlock output_header;    // the file being written: a copy of the picture's records
    ReductionState reduction_state;  // its clip_shift is the command's shift
    ReductionWork reduction_work;    // the engines' work areas; each run zeroes its output_row
};

// The one copy of the instance's state, zero at start (instance_state.cpp).
extern InstanceState instance_state;

// Sets every record back to zero, as a new instance has it. A new instance
// of the real program never needs this: its state starts at zero. It serves
// test sessions and fuzz runs that run the program more than once in one
// process.
void reset_instance_state();

// Each record under its own name.
inline constinit HDC& window_dc = instance_state.window_dc;
inline constinit HGLOBAL& image_block = instance_state.image_block;
inline constinit std::uint16_t& image_shown = instance_state.image_shown;
inline constinit HPALETTE& image_palette = instance_state.image_palette;
inline constinit HPALETTE& previous_palette = instance_state.previous_palette;
inline constinit auto& creation_error_text = instance_state.creation_error_text;

inline constinit OPENFILENAME& file_dialog = instance_state.file_dialog;
inline constinit auto& dialog_file_name = instance_state.dialog_file_name;
inline constinit auto& custom_filter = instance_state.custom_filter;
inline constinit BITMAPFILEHEADER& image_file_header = instance_state.image_file_header;
inline constinit BITMAPINFO& image_info = instance_state.image_info;
inline constinit std::uint16_t& image_width = instance_state.image_width;
inline constinit std::uint16_t& image_height = instance_state.image_height;
inline constinit LOGPALETTE& palette_record = instance_state.palette_record;
inline constinit auto& row_buffer = instance_state.row_buffer;

inline constinit BmpHeaderBlock& output_header = instance_state.output_header;
inline constinit ReductionState& reduction_state = instance_state.reduction_state;
inline constinit ReductionWork& reduction_work = instance_state.reduction_work;
