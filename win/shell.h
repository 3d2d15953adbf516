// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's shell (shell.cpp): the entry point and window procedure, the
// window's class, style and creation failure texts, and the About text.
// What the window shows is the picture's (image_load.h).
#pragma once

#include "wglomph.h"

// ---- Texts ----------------------------------------------------------------------

inline constexpr char class_name[] = "WGLOMPH";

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

// ---- The window -------------------------------------------------------------------

// The window's style: no thick frame, no maximize box, created maximized.
inline constexpr DWORD main_window_style =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZE;

// The system menu items the window deletes after creation, in this order.
inline constexpr WPARAM trimmed_system_commands[] = {SC_SIZE, SC_RESTORE, SC_NEXTWINDOW, SC_PREVWINDOW};

// ---- Operations ---------------------------------------------------------------------

WORD WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, WORD show);
LRESULT WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The About box.
void show_about(HWND window);
