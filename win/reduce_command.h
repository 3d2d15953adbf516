// WGLOMPH's File > Glomph command beyond its menu handler reduce_command
// (wglomph.h): one attempt at reducing the shown picture into a file, the
// rule that forces the name's extension, and the command's program-wide state.
#pragma once

#include <cstdint>
#include <span>

#include "colour_mapping.h"
#include "reduction_run.h"
#include "wglomph.h"

// The name buffer the file dialog fills (dialog_file_name).
using DialogName = std::span<char, sizeof dialog_file_name>;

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

// The header block of the file being written: a copy of image_file_header
// and image_info taken at the start of every attempt.
extern BmpHeaderBlock output_header;
// The program's one reduction state; its clip_shift is the command's shift.
extern ReductionState reduction_state;
// The engines' work areas; each attempt's run zeroes the 3:2 output_row.
extern ReductionWork reduction_work;
