// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "reduction_run.h"
#include "row_source.h"

using namespace glomph;

namespace {

// Every use of the command starts at this shift.
constexpr std::int16_t first_clip_shift = 4;

constexpr char bmp_extension[] = ".BMP";

std::int16_t show_box(HWND owner, ReduceBox box, const char* file_name) {
    return show_box(owner, box_row(reduce_boxes, box), file_name);
}

// Flushes and closes the output after the pass; gives false when a write
// or the close failed.
bool close_written_output(std::FILE* output) {
    const bool written = std::fflush(output) == 0 && std::ferror(output) == 0;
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

    instance_state.output_header.file = instance_state.image_file_header;
    instance_state.output_header.info = instance_state.image_info;

    const auto* picture = static_cast<const std::uint8_t*>(GlobalLock(instance_state.image_block));
    if (picture == nullptr) {
        show_box(owner, ReduceBox::lock_error, forced);
        return -1;
    }
    std::FILE* output = std::fopen(forced, "wb");
    if (output == nullptr) {
        GlobalUnlock(
            instance_state.image_block);  // before the box: nothing stays locked while it is open
        show_box(owner, ReduceBox::creation_error, forced);
        return -1;
    }
    show_cursor(IDC_WAIT);
    RowSource source = memory_row_source(picture, image_block_size,
                                         row_width(instance_state.output_header.info.bmiHeader));
    const ReductionReport report =
        run_reduction({Engine::three_to_two,
                       instance_state.output_header,
                       source,
                       output,
                       instance_state.reduction_state.clip_shift,
                       {}},
                      instance_state.reduction_state, instance_state.reduction_work);
    const bool written = close_written_output(output) && !report.writes_failed;
    GlobalUnlock(instance_state.image_block);
    picture = nullptr;

    // The loader admits no picture wider than the engine holds; should one
    // come through, its file is as incomplete as after a failed write.
    if (!written || report.outcome == RunOutcome::too_wide) return report_write_failure(owner, forced);

    if (report.outcome == RunOutcome::overflow) {
        show_cursor(IDC_ARROW);
        std::remove(forced);
        if (show_box(owner, ReduceBox::too_many_colours, forced) == IDNO) return -1;
        return ++instance_state.reduction_state
                     .clip_shift;  // the next attempt's shift, and the retry's answer
    }

    switch (finalise_output(
        forced, instance_state.output_header, instance_state.reduction_state.output_palette.colours,
        report.sizes.output_width, report.sizes.output_height, report.output_colours)) {
    case FinaliseResult::done: break;
    case FinaliseResult::cannot_reopen:
        show_cursor(IDC_ARROW);
        show_box(owner, ReduceBox::header_error, forced);
        return -1;
    case FinaliseResult::write_failed: return report_write_failure(owner, forced);
    }
    show_cursor(IDC_ARROW);
    return 0;
}

void reduce_command(HWND window) {
    if (instance_state.image_shown == 0) {
        show_box(window, ReduceBox::not_loaded, nullptr);
        return;
    }
    setup_file_dialog(window, FileDialogPurpose::save);
    if (GetOpenFileName(&instance_state.file_dialog) == 0) return;

    // Each retry needs the user's Yes, and from shift 6 on no overflow can
    // occur (each gun keeps two bits: at most 64 colours), so this ends.
    // The shift is set here and read by every attempt; an attempt that ends
    // in an accepted retry has raised it already.
    instance_state.reduction_state.clip_shift = first_clip_shift;
    std::int16_t result = 0;
    do {
        result = reduce_to_file(instance_state.dialog_file_name, window);
    } while (result > 0);
    if (result == 0) load_bitmap(instance_state.dialog_file_name, window);
}
