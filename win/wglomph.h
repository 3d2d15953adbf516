// WGLOMPH's shared state, texts and operations: the shell (shell.cpp), the
// loader and display (image.cpp) and the reduce command (reduce.cpp) all work
// on what is declared here. All state is one copy per instance and zero at
// start; handles are 16-bit and 0 means "none".
#pragma once

#include <cstdint>

#include "bmp_format.h"
#include "desktop.h"
#include "module.h"
#include "windows.h"

// ---- Texts ----------------------------------------------------------------------

inline constexpr char program_name[] = "WGLOMPH";
inline constexpr char window_caption[] = "WGLOMPH v1.0";
inline constexpr char class_name[] = "WGLOMPH";
inline constexpr char menu_name[] = "WGLOMPH";
inline constexpr char icon_name[] = "MyIcon";

inline constexpr char about_text[] =
    "WGLOMPH is a special purpose image size reduction utility. It shrinks a "
    "picture while trying to keep its detail, especially in screens of text, "
    "by a process it calls \"Glomphing\".\n"
    "\n"
    "If you reduce a 256 color Windows .BMP file in size using conventional scaling "
    "techniques, you will lose detail when shrinking your image. GLOMPHING (scaling by "
    "even factors) increases the quality of the reduced image.\n"
    "\n"
    "Geometric objects are almost preserved.\n"
    "WGLOMPH uses a color loss method called Color Clipping resulting in a uniform "
    "appearance, and reduces your image by 3:2 each time it is processed.\n"
    "\n"
    "WGLOMPH v1.0 was written by the glomph project, together with its console "
    "companions GLOMPH32 (3:2) and GLOMPH25 (2:1), for everyone who needs smaller "
    "pictures that can still be read.";

inline constexpr char creation_error_title[] = "Unable to Continue...";
inline constexpr char no_device_context_text[] = "Unable to create device context! ";
inline constexpr char no_memory_block_text[] = "Unable to allocate primary memory block! ";

// ---- Menu commands ------------------------------------------------------------------

inline constexpr WORD cmd_open = 101;
inline constexpr WORD cmd_reduce = 102;
inline constexpr WORD cmd_clear = 103;
inline constexpr WORD cmd_exit = 104;
inline constexpr WORD cmd_about = 201;

// The window's style: no thick frame, no maximize box, created maximized.
inline constexpr DWORD main_window_style =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZE;

// The system menu items the window deletes after creation, in this order.
inline constexpr WPARAM trimmed_system_commands[] = {SC_SIZE, SC_RESTORE, SC_NEXTWINDOW,
                                                     SC_PREVWINDOW};

// ---- Resources (res/) ----------------------------------------------------------------

// The menu "WGLOMPH": one row per item, the popup it sits in first.
extern const MenuTemplate wglomph_menu;
// The icon "MyIcon".
extern const IconTemplate my_icon;
// The module: entry point WinMain, the menu and the icon.
extern const ModuleDefinition wglomph_module;

// ---- The shell's state (shell.cpp) -------------------------------------------------

inline constexpr DWORD image_block_size = 480800;  // 800 x 601: 600 rows and one to spare

extern HDC window_dc;               // held from WM_CREATE to WM_DESTROY
extern HGLOBAL image_block;         // the same; moveable, not zero-filled
extern std::uint16_t image_shown;   // 1 while image_block holds a picture that is drawn
extern HPALETTE image_palette;      // the current picture's logical palette, or 0
extern HPALETTE previous_palette;   // selected in window_dc before image_palette
extern char creation_error_text[256];

// ---- The shell's operations (shell.cpp) ---------------------------------------------

WORD WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, WORD show);
LRESULT WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Fills the client area black through window_dc and clears image_shown
// (nothing when window_dc is 0). image_block and image_palette stay.
void clear_window(HWND window);

// The About box.
void show_about(HWND window);

// Runs WGLOMPH on a desktop until its message loop ends; gives the exit code.
int run_program(Desktop& desktop, const ModuleStart& start = {});

// Sets every piece of the program-wide state declared here, in image_load.h
// and in reduce_command.h back to zero, as a new instance has it
// (instance_state.cpp). A new instance of the real program never needs this:
// its state starts at zero. It serves test sessions and fuzz runs that run
// the program more than once in one process.
void reset_instance_state();

// ---- Loading and display (image.cpp) ------------------------------------------------

enum class FileDialogPurpose : std::uint8_t { load, save };

extern OPENFILENAME file_dialog;
extern char dialog_file_name[256];
extern BITMAPFILEHEADER image_file_header;
extern BITMAPINFO image_info;
extern std::uint16_t image_width;
extern std::uint16_t image_height;

void setup_file_dialog(HWND owner, FileDialogPurpose purpose);
void open_command(HWND window);
// Opens a file named when the program was started, as File > Open does once
// the dialog has given that name back: the same state, checks and boxes.
void open_named_file(HWND window, const char* file_name);
void load_bitmap(const char* file_name, HWND window);
bool show_image();

// ---- Reduce and save (reduce.cpp) ------------------------------------------------------

void reduce_command(HWND window);
