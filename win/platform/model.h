// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's model seen from outside: what a desktop reads to show a window,
// and what tests read to check the program's bookkeeping (blocks and their
// locks, live objects, palette selection). Also the two calls through which a
// desktop serves paint requests while one of its modal boxes or dialogs runs.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop.h"
#include "module.h"
#include "windows.h"

struct WindowView {
    HWND handle;
    const char* class_name;
    const char* title;
    DWORD style;
    ShowState state;
    bool enabled;
    ClientSize client;
    HMENU menu_bar;
    HMENU system_menu;
    HICON icon;
};

// False for a handle that is not a live window.
bool window_view(HWND window, WindowView& view);

// The first live top-level window, or 0.
HWND first_window();

struct MenuItemView {
    const char* text;  // nullptr for a separator
    WORD id;           // command identifier (0 for popups and separators)
    HMENU popup;       // non-zero: the item opens this menu
};

WORD menu_item_count(HMENU menu);
bool menu_item(HMENU menu, WORD position, MenuItemView& item);

// A window's client surface: width x height pixels, top row first,
// each 0xFFRRGGBB.
struct SurfaceView {
    const std::uint32_t* pixels;
    std::int16_t width;
    std::int16_t height;
};

SurfaceView window_surface(HWND window);

// An icon as 32 x 32 pixels, top row first, 0xAARRGGBB (alpha 0: transparent).
const std::uint32_t* icon_pixels(HICON icon);

struct GlobalBlockView {
    HGLOBAL handle;
    DWORD size;
    UINT flags;
    WORD lock_count;
};

// Every live global block.
std::vector<GlobalBlockView> global_blocks();

// Live objects, for checking that a program gives back what it took.
struct LiveObjects {
    WORD windows;
    WORD device_contexts;  // from GetDC and BeginPaint
    WORD brushes;          // created ones; stock brushes do not count
    WORD palettes;
    WORD global_blocks;
    WORD menus;

    bool operator==(const LiveObjects&) const = default;
};

LiveObjects live_objects();

// The palette selected into a device context: a fresh DC holds the layer's
// stock default palette (a non-zero handle that cannot be deleted); 0 for a
// handle that is not a live DC.
HPALETTE selected_palette(HDC dc);

// True when the palette handle is live and its entries are copied out.
bool palette_entries(HPALETTE palette, LOGPALETTE& entries);

// How often RegisterClass was called since the classes were last laid out.
WORD class_registrations();

// For a desktop during one of its modal loops: make the area (null: the
// whole client) invalid and have the window procedure paint it now; and give
// the client area a new size (WM_SIZE, then a paint of the whole client).
void serve_paint(HWND window, const RECT* area);
void serve_resize(HWND window, ClientSize size);
