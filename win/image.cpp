// Loading and display of WGLOMPH's picture: the file dialog set-up, File >
// Open, load_bitmap and show_image.
// placeholder until the loader/reducer lands
#include "wglomph.h"

OPENFILENAME file_dialog{};
char dialog_file_name[256]{};
BITMAPFILEHEADER image_file_header{};
BITMAPINFO image_info{};
std::uint16_t image_width = 0;
std::uint16_t image_height = 0;

// placeholder until the loader/reducer lands
void setup_file_dialog(HWND, FileDialogPurpose) {}

// placeholder until the loader/reducer lands
void open_command(HWND) {}

// placeholder until the loader/reducer lands
void load_bitmap(const char*, HWND) {}

// placeholder until the loader/reducer lands
bool show_image() { return false; }
