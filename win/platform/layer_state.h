// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's model state, shared by its own source files only: the handle
// encoding and the fixed tables of classes, windows, device contexts, GDI
// objects, global blocks, menus and icons, the message queue and the desktop
// the module runs on. One copy per process; run_module lays it out afresh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "desktop.h"
#include "module.h"
#include "windows.h"

namespace layer {

// A handle carries its kind in the top 4 bits and its slot + 1 in the low 12,
// so no handle is 0 and a handle of one kind is never taken for another.
enum class Kind : std::uint8_t {
    window = 1,
    dc = 2,
    gdi = 3,
    global = 4,
    menu = 5,
    icon = 6,
    cursor = 7,
    instance = 8,
};

constexpr HANDLE make_handle(Kind kind, std::uint16_t slot) {
    return static_cast<HANDLE>((static_cast<std::uint16_t>(kind) << 12) | ((slot + 1u) & 0x0FFFu));
}

// The slot of a handle of the given kind, or -1 when the handle is of
// another kind or 0.
constexpr int slot_of(HANDLE handle, Kind kind) {
    if ((handle >> 12) != static_cast<std::uint16_t>(kind) || (handle & 0x0FFFu) == 0) {
        return -1;
    }
    return static_cast<int>(handle & 0x0FFFu) - 1;
}

inline constexpr std::size_t max_classes = 8;
inline constexpr std::size_t max_windows = 8;
inline constexpr std::size_t max_dcs = 16;
inline constexpr std::size_t max_gdi_objects = 64;
inline constexpr std::size_t max_blocks = 16;
inline constexpr std::size_t max_menus = 16;
inline constexpr std::size_t max_menu_items = 16;
inline constexpr std::size_t max_icons = 8;
inline constexpr std::size_t queue_length = 64;
inline constexpr std::size_t name_length = 64;

// Stock GDI objects sit in the first slots and cannot be deleted.
inline constexpr std::uint16_t stock_white_brush = 0;
inline constexpr std::uint16_t stock_gray_brush = 1;
inline constexpr std::uint16_t stock_black_brush = 2;
inline constexpr std::uint16_t stock_default_palette = 3;
inline constexpr std::uint16_t first_free_gdi = 4;

// Bytes of a new block that was not asked to be zero-filled, and bytes a
// moved block leaves behind: visible, and never mistaken for zeros.
inline constexpr std::uint8_t fresh_block_byte = 0xCD;
inline constexpr std::uint8_t left_block_byte = 0xDD;

struct ClassSlot {
    bool used;
    UINT style;
    WindowProcedure procedure;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
    char name[name_length];
    char menu_name[name_length];
    bool has_menu_name;
};

struct WindowSlot {
    bool used;
    bool visible;
    bool enabled;
    bool destroying;
    std::uint16_t class_slot;
    DWORD style;
    ShowState placement;  // normal, minimized or maximized
    ShowState before_minimize;
    ClientSize requested;
    ClientSize client;
    HMENU menu_bar;
    HMENU system_menu;
    HICON icon;
    WindowProcedure procedure;
    HBRUSH background;
    bool invalid;
    RECT invalid_area;
    char title[128];
    std::vector<std::uint32_t> surface;  // client.width x client.height, 0xFFRRGGBB
};

struct DcSlot {
    bool used;
    bool from_begin_paint;
    HWND window;
    HPALETTE palette;
};

enum class GdiKind : std::uint8_t { brush, palette };

struct GdiSlot {
    bool used;
    bool stock;
    GdiKind kind;
    COLORREF colour;
    WORD selections;  // device contexts this palette is selected into
    WORD entry_count;
    std::array<PALETTEENTRY, 256> entries;
};

struct BlockSlot {
    bool used;
    UINT flags;
    DWORD size;
    WORD locks;
    std::unique_ptr<std::uint8_t[]> bytes;
};

struct MenuItem {
    char text[name_length];
    bool separator;
    WORD id;
    HMENU popup;
};

struct MenuSlot {
    bool used;
    HWND window;  // the window that shows this menu, or 0
    std::uint8_t count;
    std::array<MenuItem, max_menu_items> items;
};

struct IconSlot {
    bool used;
    const IconTemplate* source;
    std::array<std::uint32_t, icon_side * icon_side> pixels;
};

struct State {
    Desktop* desktop = nullptr;
    const ModuleDefinition* module = nullptr;
    HINSTANCE instance = 0;
    WORD class_registrations = 0;
    DWORD ticks = 0;

    std::array<ClassSlot, max_classes> classes{};
    std::array<WindowSlot, max_windows> windows{};
    std::array<DcSlot, max_dcs> dcs{};
    std::array<GdiSlot, max_gdi_objects> gdi{};
    std::array<BlockSlot, max_blocks> blocks{};
    std::array<MenuSlot, max_menus> menus{};
    std::array<IconSlot, max_icons> icons{};

    std::array<MSG, queue_length> queue{};
    std::uint16_t queue_head = 0;
    std::uint16_t queue_count = 0;
    bool quit_posted = false;
    WPARAM quit_code = 0;

    HCURSOR cursor = 0;
};

State& state();

// Lays out all tables afresh; keep_classes leaves the registered classes.
void reset(bool keep_classes);

// The slot of `table` that a handle of the given kind names, when it is in
// use; nullptr for 0, a handle of another kind, a slot past the table or a
// free slot.
template <typename Slot, std::size_t size>
Slot* used_slot(std::array<Slot, size>& table, HANDLE handle, Kind kind) {
    const int slot = slot_of(handle, kind);
    if (slot < 0 || static_cast<std::size_t>(slot) >= size) {
        return nullptr;
    }
    Slot& s = table[static_cast<std::size_t>(slot)];
    return s.used ? &s : nullptr;
}

// The index of the first free slot of `table` from `from` on; `size` when
// every one is in use.
template <typename Slot, std::size_t size>
std::size_t free_slot(const std::array<Slot, size>& table, std::size_t from = 0) {
    while (from < size && table[from].used) ++from;
    return from;
}

WindowSlot* window_slot(HWND window);
GdiSlot* gdi_slot(HGDIOBJ object);
MenuSlot* menu_slot(HMENU menu);
BlockSlot* block_slot(HGLOBAL block);

// Copies text into a fixed buffer, always ended by a zero.
void copy_text(char* destination, std::size_t size, const char* source);
bool same_name(const char* a, const char* b);  // without regard to ASCII case

// The standard system menu of a new window, freeing a menu with its popups,
// and whether a menu (or one of its popups) holds a command.
HMENU create_system_menu(HWND window);
void free_menu(HMENU menu);
bool menu_offers(HMENU menu, WORD id);

// Tells the desktop that a window's look changed.
void window_changed(HWND window);
void surface_changed(HWND window, const RECT& area);

// Clips a rectangle to the client surface; false when nothing is left.
bool clip_to_client(const WindowSlot& window, RECT& area);

// Placement changes the desktop or the default handling asks for, and the
// enabled flag of a box's owner (gives the flag as it was).
void restore_window(HWND window);
void minimize_window(HWND window);
bool set_window_enabled(HWND window, bool enabled);

// Frees the device contexts that are left for a window that goes away.
void release_window_dcs(HWND window);

}  // namespace layer
