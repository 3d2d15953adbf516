// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's picture: the file dialog set-up for loading and saving, File >
// Open and the file named at start, load_bitmap (open, check, palette, read
// the rows into image_block, show), show_image, which draws the picture
// 1:1 at the top-left corner, and forgetting it: clear_window, drop_palette
// and File > Clear.
// The header checks, the row layout and the pixel reading are
// image_rules.h's.
#include <cstdio>
#include <cstring>
#include <optional>

#include "image_load.h"
#include "input_stream.h"

using namespace glomph;

namespace {

// The farthest any accepted header makes read_pixel_rows write.
constexpr std::uint32_t largest_written_extent() {
    std::uint32_t largest = 0;
    for (std::uint16_t bits : {1, 4, 8}) {
        for (std::int32_t width = 0; width <= max_input_width; ++width) {
            BITMAPINFOHEADER info{};
            info.biWidth = width;
            info.biHeight = max_input_height;
            info.biBitCount = bits;
            const PixelLayout layout = pixel_layout(info);
            if (layout.file_row_bytes > row_buffer_size) return UINT32_MAX;
            if (written_extent(layout) > largest) largest = written_extent(layout);
        }
    }
    return largest;
}
static_assert(largest_written_extent() <= image_block_size,
              "every picture the checks accept fits image_block and row_buffer");

void show_failure(LoadFailure failure, HWND window, const char* file_name) {
    show_box(window, box_row(load_failure_boxes, failure), file_name);
}

// What a load holds at a given moment, so that its one failure exit gives
// back exactly that.
struct LoadHolds {
    std::FILE* file = nullptr;
    bool window_cleared = false;  // the picture before it is forgotten
    bool cursor_waiting = false;
    bool block_locked = false;
};

// A new logical palette from the first `colours` entries of the colour
// table; the other entries are black with no flags.
void build_palette(std::uint16_t colours) {
    drop_palette();
    instance_state.palette_record.palVersion = 0x300;
    instance_state.palette_record.palNumEntries = 256;
    for (std::uint16_t i = 0; i < 256; ++i) {
        const RGBQUAD& c = instance_state.image_info.bmiColors[i];
        instance_state.palette_record.palPalEntry[i] =
            i < colours ? PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0} : PALETTEENTRY{0, 0, 0, 0};
    }
    instance_state.image_palette = CreatePalette(&instance_state.palette_record);
}

}  // namespace

void setup_file_dialog(HWND owner, FileDialogPurpose purpose) {
    const bool load = purpose == FileDialogPurpose::load;
    OPENFILENAME& dialog = instance_state.file_dialog;
    char(&name)[sizeof instance_state.dialog_file_name] = instance_state.dialog_file_name;
    dialog.lStructSize = file_dialog_record_size;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = bmp_filter;
    dialog.lpstrCustomFilter = instance_state.custom_filter;
    dialog.nMaxCustFilter = sizeof instance_state.custom_filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof name;
    std::memset(name, 0, sizeof name);
    if (!load) std::memcpy(name, save_preset_name, sizeof save_preset_name);
    dialog.lpstrInitialDir = "";
    dialog.lpstrTitle = load ? load_dialog_title : save_dialog_title;
    dialog.Flags = OFN_HIDEREADONLY;
    dialog.lpfnHook = nullptr;
}

void open_command(HWND window) {
    setup_file_dialog(window, FileDialogPurpose::load);
    if (GetOpenFileName(&instance_state.file_dialog) == 0) return;
    load_bitmap(instance_state.dialog_file_name, window);
}

void open_named_file(HWND window, const char* file_name) {
    setup_file_dialog(window, FileDialogPurpose::load);
    const std::size_t length = std::strlen(file_name);
    if (length >= sizeof instance_state.dialog_file_name) {
        // The dialog could not have given this name back; a shortened name
        // would be another file.
        show_failure(LoadFailure::cannot_open, window, file_name);
        return;
    }
    std::memcpy(instance_state.dialog_file_name, file_name, length + 1);
    load_bitmap(instance_state.dialog_file_name, window);
}

namespace {

// The steps of load_bitmap up to the drawing; gives the first failure, with
// what is still held in `holds`.
std::optional<LoadFailure> read_and_show(const char* file_name, HWND window, LoadHolds& holds) {
    holds.file = open_input_file(file_name);  // a directory cannot be opened either
    if (holds.file == nullptr) return LoadFailure::cannot_open;
    clear_window(window);
    holds.window_cleared = true;

    BITMAPFILEHEADER& file_header = instance_state.image_file_header;
    BITMAPINFO& info = instance_state.image_info;
    read_header_records(holds.file, file_header, info);
    switch (check_bitmap_header(file_header, info.bmiHeader)) {
    case HeaderVerdict::format_not_supported: return LoadFailure::format_not_supported;
    case HeaderVerdict::too_large: return LoadFailure::too_large;
    case HeaderVerdict::accepted: break;
    }
    const PixelLayout layout = pixel_layout(info.bmiHeader);
    instance_state.image_width = layout.width;
    instance_state.image_height = layout.height;

    show_cursor(IDC_WAIT);
    holds.cursor_waiting = true;
    build_palette(layout.colour_count);

    void* block = GlobalLock(instance_state.image_block);
    if (block == nullptr) return LoadFailure::cannot_lock_for_reading;
    holds.block_locked = true;
    if (!read_pixel_rows(holds.file, file_header, info, layout,
                         std::span(static_cast<std::uint8_t*>(block), image_block_size),
                         instance_state.row_buffer)) {
        // The file did not give its rows: a problem with the file, like one
        // that cannot be opened; the window stays black.
        return LoadFailure::cannot_open;
    }
    if (layout.bit_count != 8) rewrite_to_8bit(info.bmiHeader, layout);

    std::fclose(holds.file);
    holds.file = nullptr;
    GlobalUnlock(instance_state.image_block);
    holds.block_locked = false;
    instance_state.image_shown = 1;
    if (!show_image()) return LoadFailure::cannot_lock_for_drawing;
    return std::nullopt;
}

}  // namespace

void load_bitmap(const char* file_name, HWND window) {
    LoadHolds holds;
    const std::optional<LoadFailure> failure = read_and_show(file_name, window, holds);
    if (holds.cursor_waiting) show_cursor(IDC_ARROW);
    if (!failure) return;

    // The one failure exit: what the load holds is given back before the
    // box, and once the window was cleared the picture is forgotten after it.
    if (holds.file != nullptr) std::fclose(holds.file);
    if (holds.block_locked) GlobalUnlock(instance_state.image_block);
    show_failure(*failure, window, file_name);
    if (holds.window_cleared) {
        instance_state.image_shown = 0;
        drop_palette();
    }
}

bool show_image() {
    const bool with_palette = instance_state.image_palette != 0;
    if (with_palette) {
        instance_state.previous_palette =
            SelectPalette(instance_state.window_dc, instance_state.image_palette, FALSE);
        RealizePalette(instance_state.window_dc);
    }
    const void* block = GlobalLock(instance_state.image_block);
    if (block == nullptr) {
        if (with_palette)
            SelectPalette(instance_state.window_dc, instance_state.previous_palette, FALSE);
        return false;
    }
    SetDIBitsToDevice(instance_state.window_dc, 0, 0, instance_state.image_width,
                      instance_state.image_height, 0, 0, 0, instance_state.image_height, block,
                      &instance_state.image_info, DIB_RGB_COLORS);
    GlobalUnlock(instance_state.image_block);
    if (with_palette) SelectPalette(instance_state.window_dc, instance_state.previous_palette, FALSE);
    return true;
}

void clear_window(HWND window) {
    if (instance_state.window_dc == 0) {
        return;
    }
    instance_state.image_shown = 0;
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    RECT client;
    GetClientRect(window, &client);
    FillRect(instance_state.window_dc, &client, brush);
    DeleteObject(brush);
}

void drop_palette() {
    if (instance_state.image_palette != 0) {
        SelectPalette(instance_state.window_dc, instance_state.previous_palette, FALSE);
        DeleteObject(instance_state.image_palette);
    }
    instance_state.image_palette = 0;
}

void clear_command(HWND window) {
    clear_window(window);
    drop_palette();
}
