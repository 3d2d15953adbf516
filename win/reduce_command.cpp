// WGLOMPH's reduce-and-save command (File > Glomph): the user chooses an
// output name, the shown picture is reduced 3:2 from image_block into that
// file by the core's engine (the same code as GLOMPH32's), and the written
// file is loaded and shown, so that it can be reduced again. On a palette
// overflow the file is deleted and the user may retry with a larger shift.
//
// image_block is locked only while the pass runs, never while a box or the
// file dialog is open, and the pass allocates nothing: the state, the work
// areas and the header block are fixed records of the program.
#include <cstdio>
#include <cstring>

#include "image_load.h"
#include "reduce_command.h"
#include "row_source.h"

namespace {

// Every use of the command starts at this shift.
constexpr std::int16_t first_clip_shift = 4;

constexpr char bmp_extension[] = ".BMP";

std::int16_t show_box(HWND owner, ReduceBox box, const char* file_name) {
    return show_box(owner, box_row(reduce_boxes, box), file_name);
}

// Writes the provisional header and runs the 3:2 pass over the locked
// picture; closes the output. Gives false when any write or the close failed.
bool write_reduced_rows(std::FILE* output, const std::uint8_t* picture) {
    const BITMAPINFOHEADER& info = output_header.info.bmiHeader;
    const EngineSizes sizes = sizes_3to2(info.biWidth, info.biHeight);
    bool written = write_header_block(output, output_header);
    RowSource source = memory_row_source(picture, image_block_size, sizes.input_width);
    reduce_3to2(reduction_state, reduction_work, source, info.biHeight, sizes.input_width, output,
                nullptr);
    written = std::fflush(output) == 0 && std::ferror(output) == 0 && written;
    return std::fclose(output) == 0 && written;
}

// A write failed: the incomplete file carries the shown picture's header and
// would pass for a picture of that size, so it is removed, and the box says
// whether that worked.
std::int16_t report_write_failure(HWND owner, const char* name) {
    show_cursor(IDC_ARROW);
    const bool removed = std::remove(name) == 0;
    show_box(owner, removed ? ReduceBox::write_failed : ReduceBox::write_failed_kept, name);
    return -1;
}

}  // namespace

bool force_bmp_extension(DialogName name) {
    const std::size_t length = ::strnlen(name.data(), name.size());
    if (length == name.size()) return false;  // not ended within the buffer
    const char* dot = static_cast<const char*>(std::memchr(name.data(), '.', length));
    const std::size_t kept = dot != nullptr ? static_cast<std::size_t>(dot - name.data()) : length;
    if (kept + sizeof bmp_extension > name.size()) return false;
    std::memcpy(name.data() + kept, bmp_extension, sizeof bmp_extension);
    return true;
}

std::int16_t reduce_to_file(DialogName name, HWND owner) {
    if (!force_bmp_extension(name)) {
        show_box(owner, ReduceBox::name_too_long, name.data());
        return -1;
    }
    const char* forced = name.data();

    if (std::FILE* existing = std::fopen(forced, "rb")) {
        std::fclose(existing);
        if (show_box(owner, ReduceBox::overwrite, forced) == IDNO) return -1;
    }

    output_header.file = image_file_header;
    output_header.info = image_info;
    prepare_state(reduction_state, output_header);
    reduction_work.output_row.fill(0);

    const auto* picture = static_cast<const std::uint8_t*>(GlobalLock(image_block));
    if (picture == nullptr) {
        show_box(owner, ReduceBox::lock_error, forced);
        return -1;
    }
    std::FILE* output = std::fopen(forced, "wb");
    if (output == nullptr) {
        GlobalUnlock(image_block);  // before the box: nothing stays locked while it is open
        show_box(owner, ReduceBox::creation_error, forced);
        return -1;
    }
    show_cursor(IDC_WAIT);
    const bool written = write_reduced_rows(output, picture);
    GlobalUnlock(image_block);
    picture = nullptr;

    if (!written) return report_write_failure(owner, forced);

    if (reduction_state.palette_overflow != 0) {
        show_cursor(IDC_ARROW);
        std::remove(forced);
        if (show_box(owner, ReduceBox::too_many_colours, forced) == IDNO) return -1;
        return ++reduction_state.clip_shift;
    }

    const BITMAPINFOHEADER& info = output_header.info.bmiHeader;
    const EngineSizes sizes = sizes_3to2(info.biWidth, info.biHeight);
    const std::uint32_t colours = count_output_colours(reduction_state);
    switch (finalise_output(forced, output_header, reduction_state.output_palette.colours,
                            sizes.output_width, sizes.output_height, colours)) {
    case FinaliseResult::done:
        break;
    case FinaliseResult::cannot_reopen:
        show_cursor(IDC_ARROW);
        show_box(owner, ReduceBox::header_error, forced);
        return -1;
    case FinaliseResult::write_failed:
        return report_write_failure(owner, forced);
    }
    show_cursor(IDC_ARROW);
    return 0;
}

void reduce_command(HWND window) {
    if (image_shown == 0) {
        show_box(window, ReduceBox::not_loaded, nullptr);
        return;
    }
    setup_file_dialog(window, FileDialogPurpose::save);
    if (GetOpenFileName(&file_dialog) == 0) return;

    // Each retry needs the user's Yes, and from shift 6 on no overflow can
    // occur (each gun keeps two bits: at most 64 colours), so this ends.
    reduction_state.clip_shift = first_clip_shift;
    for (;;) {
        const std::int16_t result = reduce_to_file(dialog_file_name, window);
        if (result < 0) return;
        if (result == 0) break;
        reduction_state.clip_shift = result;
    }
    load_bitmap(dialog_file_name, window);
}
