// WGLOMPH's picture: the file dialog set-up for loading and saving, File >
// Open and the file named at start, load_bitmap (open, check, palette, read
// the rows into image_block, show) and show_image, which draws the picture
// 1:1 at the top-left corner.
// The header checks, the row layout, the widening of 1- and 4-bit rows and
// the pixel reading are image_rules.h's.
#include <cstdio>
#include <cstring>

#include "image_load.h"
#include "input_stream.h"
#include "shell.h"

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

// A new logical palette from the first `colours` entries of the colour
// table; the other entries are black with no flags.
void build_palette(std::uint16_t colours) {
    drop_palette();
    palette_record.palVersion = 0x300;
    palette_record.palNumEntries = 256;
    for (std::uint16_t i = 0; i < 256; ++i) {
        const RGBQUAD& c = image_info.bmiColors[i];
        palette_record.palPalEntry[i] =
            i < colours ? PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0} : PALETTEENTRY{0, 0, 0, 0};
    }
    image_palette = CreatePalette(&palette_record);
}

}  // namespace

void setup_file_dialog(HWND owner, FileDialogPurpose purpose) {
    const bool load = purpose == FileDialogPurpose::load;
    file_dialog.lStructSize = file_dialog_record_size;
    file_dialog.hwndOwner = owner;
    file_dialog.lpstrFilter = bmp_filter;
    file_dialog.lpstrCustomFilter = custom_filter;
    file_dialog.nMaxCustFilter = sizeof custom_filter;
    file_dialog.nFilterIndex = 1;
    file_dialog.lpstrFile = dialog_file_name;
    file_dialog.nMaxFile = sizeof dialog_file_name;
    std::memset(dialog_file_name, 0, sizeof dialog_file_name);
    if (!load) std::memcpy(dialog_file_name, save_preset_name, sizeof save_preset_name);
    file_dialog.lpstrInitialDir = "";
    file_dialog.lpstrTitle = load ? load_dialog_title : save_dialog_title;
    file_dialog.Flags = OFN_HIDEREADONLY;
    file_dialog.lpfnHook = nullptr;
}

void open_command(HWND window) {
    setup_file_dialog(window, FileDialogPurpose::load);
    if (GetOpenFileName(&file_dialog) == 0) return;
    load_bitmap(dialog_file_name, window);
}

void open_named_file(HWND window, const char* file_name) {
    setup_file_dialog(window, FileDialogPurpose::load);
    const std::size_t length = std::strlen(file_name);
    if (length >= sizeof dialog_file_name) {
        // The dialog could not have given this name back; a shortened name
        // would be another file.
        show_failure(LoadFailure::cannot_open, window, file_name);
        return;
    }
    std::memcpy(dialog_file_name, file_name, length + 1);
    load_bitmap(dialog_file_name, window);
}

void load_bitmap(const char* file_name, HWND window) {
    std::FILE* file = open_input_file(file_name);  // a directory cannot be opened either
    if (file == nullptr) {
        show_failure(LoadFailure::cannot_open, window, file_name);
        return;
    }
    clear_window(window);

    read_header_records(file, image_file_header, image_info);
    switch (check_bitmap_header(image_file_header, image_info.bmiHeader)) {
    case HeaderVerdict::format_not_supported:
        std::fclose(file);
        show_failure(LoadFailure::format_not_supported, window, file_name);
        drop_palette();
        return;
    case HeaderVerdict::too_large:
        std::fclose(file);
        show_failure(LoadFailure::too_large, window, file_name);
        drop_palette();
        return;
    case HeaderVerdict::accepted: break;
    }
    const PixelLayout layout = pixel_layout(image_info.bmiHeader);
    image_width = layout.width;
    image_height = layout.height;

    show_cursor(IDC_WAIT);
    build_palette(layout.colour_count);

    void* block = GlobalLock(image_block);
    if (block == nullptr) {
        show_cursor(IDC_ARROW);
        std::fclose(file);
        show_failure(LoadFailure::cannot_lock_for_reading, window, file_name);
        image_shown = 0;
        drop_palette();
        return;
    }
    if (!read_pixel_rows(file, image_file_header, image_info, layout,
                         std::span(static_cast<std::uint8_t*>(block), image_block_size), row_buffer)) {
        // The file did not give its rows: a problem with the file, like one
        // that cannot be opened; the window stays black.
        show_cursor(IDC_ARROW);
        std::fclose(file);
        GlobalUnlock(image_block);
        show_failure(LoadFailure::cannot_open, window, file_name);
        image_shown = 0;
        drop_palette();
        return;
    }
    if (layout.bit_count != 8) rewrite_to_8bit(image_info.bmiHeader, layout);

    std::fclose(file);
    GlobalUnlock(image_block);
    image_shown = 1;
    if (!show_image()) {
        show_cursor(IDC_ARROW);
        show_failure(LoadFailure::cannot_lock_for_drawing, window, file_name);
        image_shown = 0;
        drop_palette();
        return;
    }
    show_cursor(IDC_ARROW);
}

bool show_image() {
    const bool with_palette = image_palette != 0;
    if (with_palette) {
        previous_palette = SelectPalette(window_dc, image_palette, FALSE);
        RealizePalette(window_dc);
    }
    const void* block = GlobalLock(image_block);
    if (block == nullptr) {
        if (with_palette) SelectPalette(window_dc, previous_palette, FALSE);
        return false;
    }
    SetDIBitsToDevice(window_dc, 0, 0, image_width, image_height, 0, 0, 0, image_height, block,
                      &image_info, DIB_RGB_COLORS);
    GlobalUnlock(image_block);
    if (with_palette) SelectPalette(window_dc, previous_palette, FALSE);
    return true;
}
