// Putting every piece of WGLOMPH's program-wide state back to the zero state
// a new instance starts with: the shell's, the loader's and the reduce
// command's records, as shell.cpp, image.cpp and reduce.cpp define them.
#include <cstring>

#include "image_load.h"
#include "reduce_command.h"
#include "wglomph.h"

void reset_instance_state() {
    // The shell (shell.cpp).
    window_dc = 0;
    image_block = 0;
    image_shown = 0;
    image_palette = 0;
    previous_palette = 0;
    std::memset(creation_error_text, 0, sizeof creation_error_text);

    // Loading and display (image.cpp).
    file_dialog = OPENFILENAME{};
    std::memset(dialog_file_name, 0, sizeof dialog_file_name);
    std::memset(custom_filter, 0, sizeof custom_filter);
    image_file_header = BITMAPFILEHEADER{};
    image_info = BITMAPINFO{};
    image_width = 0;
    image_height = 0;
    palette_record = LOGPALETTE{};
    row_buffer.fill(0);

    // The reduce command (reduce.cpp).
    output_header = BmpHeaderBlock{};
    reduction_state = ReductionState{};
    reduction_work = ReductionWork{};
}
