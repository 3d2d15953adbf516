// SPDX-License-Identifier: GPL-3.0-or-later
// Window classes, windows, their placement and client surfaces, and running
// a module: the part of the model behind RegisterClass, CreateWindow,
// ShowWindow, UpdateWindow, DestroyWindow, GetClientRect and InvalidateRect.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "layer_state.h"
#include "model.h"

using namespace layer;

namespace {

constexpr std::uint32_t initial_surface_pixel = 0xFF808080;  // grey until first painted

// A handle counts as live only while its slot is in use. Callbacks can destroy a window, so code
// that has sent a message looks the handle up again instead of reusing its old slot pointer.
WindowSlot* live_window(HWND window) {
    WindowSlot* w = window_slot(window);
    return (w != nullptr && w->used) ? w : nullptr;
}

// Gives the index of the class slot, or -1 for a null or unregistered name. Matching ignores case,
// so "Main" finds a class registered as "MAIN".
int find_class(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    const State& s = state();
    for (std::size_t i = 0; i < max_classes; ++i) {
        if (s.classes[i].used && same_name(s.classes[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Replaces the surface and the client size together, so that surface.size() stays width times
// height. Negative sizes become 0. Going from 4 by 3 to 6 by 2 keeps a 4 by 2 corner: row 1 is
// read from old index 4 and written to new index 6, and the two new columns stay grey.
void resize_surface(WindowSlot& w, ClientSize size) {
    size.width = std::max<std::int16_t>(size.width, 0);
    size.height = std::max<std::int16_t>(size.height, 0);
    std::vector<std::uint32_t> surface(
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
        initial_surface_pixel);
    // Keep what the old surface showed where the two overlap.
    std::int16_t keep_w = std::min(size.width, w.client.width);
    std::int16_t keep_h = std::min(size.height, w.client.height);
    for (std::int16_t y = 0; y < keep_h; ++y) {
        std::copy_n(w.surface.begin() + static_cast<std::ptrdiff_t>(y) * w.client.width, keep_w,
                    surface.begin() + static_cast<std::ptrdiff_t>(y) * size.width);
    }
    // The copy loop needs the old width as its row step, so the surface and the size are replaced
    // only after it.
    w.surface = std::move(surface);
    w.client = size;
}

WPARAM size_kind(ShowState placement) {
    switch (placement) {
    case ShowState::minimized: return SIZE_MINIMIZED;
    case ShowState::maximized: return SIZE_MAXIMIZED;
    default: return SIZE_RESTORED;
    }
}

// Each side passes through 16 unsigned bits first, so a sign cannot spill from the width into the
// height half. 640 by 480 gives 0x01E00280.
LPARAM size_param(ClientSize size) {
    return static_cast<LPARAM>(
        static_cast<std::uint16_t>(size.width) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(size.height)) << 16));
}

// Puts a window into a placement: asks the desktop for the client size,
// resizes the surface, sends WM_SIZE and marks the whole client invalid.
void place_window(HWND window, ShowState placement) {
    WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return;
    }
    // Minimizing a window that is already minimized must not overwrite the remembered placement,
    // or restoring would bring it back minimized.
    if (placement == ShowState::minimized && w->placement != ShowState::minimized) {
        w->before_minimize = w->placement;
    }
    bool changed = w->placement != placement;
    w->placement = placement;
    // A minimized window keeps its client size and its surface, and only WM_SIZE reports it as 0
    // by 0. Without a desktop the present size is kept.
    if (placement != ShowState::minimized) {
        ClientSize size = w->client;
        if (Desktop* d = state().desktop) {
            size = d->client_size_for(w->style, placement, w->requested);
        }
        if (size.width != w->client.width || size.height != w->client.height) {
            resize_surface(*w, size);
            changed = true;
        }
    }
    // Asking for the placement already held, with the same size, sends nothing and invalidates
    // nothing. The slot pointer is not used after SendMessage, because the window procedure may
    // destroy the window; InvalidateRect checks the handle anew.
    if (changed) {
        ClientSize reported = placement == ShowState::minimized ? ClientSize{0, 0} : w->client;
        SendMessage(window, WM_SIZE, size_kind(placement), size_param(reported));
        InvalidateRect(window, nullptr, TRUE);
    }
}

}  // namespace

State& layer::state() {
    static State s;
    return s;
}

// Rebuilds the one State object in place, so references from state() still name the same object.
// Windows, menus and the other tables start afresh; registered classes and their counter survive
// only when keep_classes is set, which run_module does when a previous instance exists. The stock
// objects must be filled in again after each rebuild.
void layer::reset(bool keep_classes) {
    State& s = state();
    auto classes = s.classes;
    WORD registrations = s.class_registrations;
    s.~State();
    new (&s) State();
    if (keep_classes) {
        s.classes = classes;
        s.class_registrations = registrations;
    }
    auto stock = [&](std::uint16_t slot, GdiKind kind, COLORREF colour) {
        GdiSlot& g = s.gdi[slot];
        g.used = true;
        g.stock = true;
        g.kind = kind;
        g.colour = colour;
    };
    stock(stock_white_brush, GdiKind::brush, RGB(255, 255, 255));
    stock(stock_gray_brush, GdiKind::brush, RGB(128, 128, 128));
    stock(stock_black_brush, GdiKind::brush, RGB(0, 0, 0));
    stock(stock_default_palette, GdiKind::palette, 0);
    // The default palette: black and white at its ends.
    GdiSlot& def = s.gdi[stock_default_palette];
    def.entry_count = 2;
    def.entries[1] = {255, 255, 255, 0};
}

// Cuts the text to fit and ends it with a zero byte, treating a null source as empty. With size 8,
// "notebooks" becomes "noteboo". A size of 0 writes nothing, not even the terminator.
void layer::copy_text(char* destination, std::size_t size, const char* source) {
    if (size == 0) {
        return;
    }
    std::size_t n = source == nullptr ? 0 : std::min(std::strlen(source), size - 1);
    if (n != 0) {
        std::memcpy(destination, source, n);
    }
    destination[n] = '\0';
}

// Compares without regard to case; a null name matches nothing, not even another null. The
// unsigned casts matter because std::tolower is undefined for negative char values.
bool layer::same_name(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (std::tolower(ca) != std::tolower(cb)) {
            return false;
        }
        // The two characters have just compared equal, so a zero here ends both names. "Edit" and
        // "Editor" part one step earlier, where zero meets 'o'.
        if (ca == 0) {
            return true;
        }
    }
}

WindowSlot* layer::window_slot(HWND window) { return used_slot(state().windows, window, Kind::window); }

void layer::window_changed(HWND window) {
    if (Desktop* d = state().desktop) {
        d->window_changed(window);
    }
}

void layer::surface_changed(HWND window, const RECT& area) {
    if (Desktop* d = state().desktop) {
        d->surface_changed(window, area);
    }
}

// Trims the area in place and answers whether anything is left; the area is altered even when the
// answer is false. In a 100 by 80 client, {-5, 10, 120, 90} becomes {0, 10, 100, 80}, while {100,
// 0, 110, 10} ends with left equal to right and is empty, since right is exclusive.
bool layer::clip_to_client(const WindowSlot& window, RECT& area) {
    area.left = std::max<std::int16_t>(area.left, 0);
    area.top = std::max<std::int16_t>(area.top, 0);
    area.right = std::min(area.right, window.client.width);
    area.bottom = std::min(area.bottom, window.client.height);
    return area.left < area.right && area.top < area.bottom;
}

// ---- Classes ------------------------------------------------------------------------

BOOL RegisterClass(const WNDCLASS* window_class) {
    State& s = state();
    // Counts attempts, refused ones included, so it must come before the checks.
    ++s.class_registrations;
    if (window_class == nullptr || window_class->lpfnWndProc == nullptr ||
        window_class->lpszClassName == nullptr || window_class->lpszClassName[0] == '\0' ||
        window_class->cbClsExtra != 0 || window_class->cbWndExtra != 0 ||
        find_class(window_class->lpszClassName) >= 0) {
        return FALSE;
    }
    for (ClassSlot& c : s.classes) {
        if (c.used) {
            continue;
        }
        c = {};
        c.used = true;
        c.style = window_class->style;
        c.procedure = window_class->lpfnWndProc;
        c.instance = window_class->hInstance;
        c.icon = window_class->hIcon;
        c.cursor = window_class->hCursor;
        c.background = window_class->hbrBackground;
        copy_text(c.name, sizeof c.name, window_class->lpszClassName);
        // copy_text turns a null menu name into an empty one, so this flag records whether the
        // class named a menu at all.
        c.has_menu_name = window_class->lpszMenuName != nullptr;
        copy_text(c.menu_name, sizeof c.menu_name, window_class->lpszMenuName);
        return TRUE;
    }
    return FALSE;
}

WORD class_registrations() { return state().class_registrations; }

// ---- Windows ------------------------------------------------------------------------

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, std::int16_t /*x*/, std::int16_t /*y*/,
                  std::int16_t width, std::int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* /*creation_data*/) {
    // Returns 0 for an unknown class, a parent, a full window table, a WM_CREATE answer of -1, or
    // a window that destroyed itself during WM_CREATE.
    State& s = state();
    int class_index = find_class(class_name);
    if (class_index < 0 || parent != 0) {
        return 0;  // child windows are not offered
    }
    const std::size_t slot = free_slot(s.windows);
    if (slot == max_windows) {
        return 0;
    }
    const ClassSlot& c = s.classes[static_cast<std::size_t>(class_index)];
    HWND window = make_handle(Kind::window, static_cast<std::uint16_t>(slot));
    WindowSlot& w = s.windows[slot];
    w = WindowSlot{};
    w.used = true;
    w.enabled = true;
    w.class_slot = static_cast<std::uint16_t>(class_index);
    // WS_MINIMIZE wins when both bits are set, and before_minimize then remembers maximized. The
    // style 0x81CA0000 contains WS_MAXIMIZE but not WS_VISIBLE, so such a window is created
    // maximized and stays hidden until ShowWindow.
    w.style = style;
    w.placement = (style & WS_MINIMIZE)   ? ShowState::minimized
                  : (style & WS_MAXIMIZE) ? ShowState::maximized
                                          : ShowState::normal;
    w.before_minimize = (style & WS_MAXIMIZE) ? ShowState::maximized : ShowState::normal;
    w.requested = {std::max<std::int16_t>(width, 0), std::max<std::int16_t>(height, 0)};
    w.icon = c.icon;
    w.procedure = c.procedure;
    w.background = c.background;
    copy_text(w.title, sizeof w.title, title);

    ClientSize size = w.requested;
    if (s.desktop != nullptr) {
        // A window created minimized gets the client size of the placement it will return to, so
        // its surface already fits when it is restored.
        ShowState sized = w.placement == ShowState::minimized ? w.before_minimize : w.placement;
        size = s.desktop->client_size_for(style, sized, w.requested);
    }
    resize_surface(w, size);
    w.invalid = true;
    w.invalid_area = {0, 0, w.client.width, w.client.height};

    // The class menu is only used when the caller passes none. It is looked up in the instance
    // that registered the class, or in the caller's instance if the class has none.
    if (menu == 0 && c.has_menu_name) {
        menu = LoadMenu(c.instance != 0 ? c.instance : instance, c.menu_name);
    }
    w.menu_bar = menu;
    if (MenuSlot* m = menu_slot(menu)) {
        m->window = window;
    }
    if (style & WS_SYSMENU) {
        w.system_menu = create_system_menu(window);
    }

    // The slot, surface and menus are complete by now, so the procedure can already use the handle
    // for calls on its own window. Refusing with -1 goes through DestroyWindow, so the procedure
    // also receives WM_DESTROY.
    if (w.procedure(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return 0;
    }
    if (WindowSlot* alive = live_window(window); alive != nullptr && (style & WS_VISIBLE)) {
        alive->visible = true;
        window_changed(window);
    }
    return live_window(window) != nullptr ? window : 0;
}

BOOL ShowWindow(HWND window, WORD show) {
    WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return FALSE;
    }
    // The return value tells the earlier visibility, not success, so it has to be read before the
    // switch changes it.
    BOOL was_visible = w->visible ? TRUE : FALSE;
    switch (show) {
    case SW_HIDE: w->visible = false; break;
    case SW_SHOWMAXIMIZED:
        w->visible = true;
        place_window(window, ShowState::maximized);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->visible = true;
        place_window(window, ShowState::minimized);
        break;
    case SW_SHOWNORMAL:
        w->visible = true;
        place_window(window, ShowState::normal);
        break;
    // Restoring a minimized window gives back its former placement, so one that was maximized
    // becomes maximized again. From any other placement it becomes normal.
    case SW_RESTORE:
        w->visible = true;
        place_window(window,
                     w->placement == ShowState::minimized ? w->before_minimize : ShowState::normal);
        break;
    default:  // SW_SHOW and the rest: shown as it stands
        w->visible = true;
        break;
    }
    // Placing the window may have sent WM_SIZE, whose handler can destroy it, hence the new
    // lookup. Hiding drops the pending invalid area.
    if (WindowSlot* alive = live_window(window)) {
        if (!alive->visible) {
            alive->invalid = false;
        }
        window_changed(window);
    }
    return was_visible;
}

// Sends WM_PAINT straight to the window, and only when it is visible and has an invalid part;
// otherwise the call does nothing.
void UpdateWindow(HWND window) {
    WindowSlot* w = live_window(window);
    if (w != nullptr && w->visible && w->invalid) {
        SendMessage(window, WM_PAINT, 0, 0);
    }
}

// The destroying flag makes a nested call from the WM_DESTROY handler return FALSE, so the
// teardown runs once. The window's slot stays in use during WM_DESTROY and the desktop's
// notification, and is cleared last. The menu bar is freed with the window, even one the caller
// passed to CreateWindow.
BOOL DestroyWindow(HWND window) {
    WindowSlot* w = live_window(window);
    if (w == nullptr || w->destroying) {
        return FALSE;
    }
    w->destroying = true;
    w->procedure(window, WM_DESTROY, 0, 0);
    if (Desktop* d = state().desktop) {
        d->window_destroyed(window);
    }
    w = live_window(window);
    if (w == nullptr) {
        return TRUE;
    }
    release_window_dcs(window);
    free_menu(w->menu_bar);
    free_menu(w->system_menu);
    *w = WindowSlot{};
    return TRUE;
}

void GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr) {
        return;
    }
    const WindowSlot* w = live_window(window);
    *rect = w == nullptr ? RECT{0, 0, 0, 0} : RECT{0, 0, w->client.width, w->client.height};
}

// Only records the area and sends no message; painting comes later through UpdateWindow or
// serve_paint. A null rect means the whole client, and an area wholly outside the client is
// ignored.
void InvalidateRect(HWND window, const RECT* rect, BOOL /*erase*/) {
    WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return;
    }
    RECT area = rect == nullptr ? RECT{0, 0, w->client.width, w->client.height} : *rect;
    if (!clip_to_client(*w, area)) {
        return;
    }
    if (!w->invalid) {
        w->invalid = true;
        w->invalid_area = area;
        return;
    }
    // One rectangle holds all that is invalid, so it grows to enclose both areas: {0, 0, 10, 10}
    // and {20, 20, 30, 30} give {0, 0, 30, 30}, including parts nobody invalidated.
    RECT& u = w->invalid_area;
    u = {std::min(u.left, area.left), std::min(u.top, area.top), std::max(u.right, area.right),
         std::max(u.bottom, area.bottom)};
}

HMENU GetMenu(HWND window) {
    const WindowSlot* w = live_window(window);
    return w == nullptr ? 0 : w->menu_bar;
}

// ---- Serving the desktop --------------------------------------------------------------

void serve_paint(HWND window, const RECT* area) {
    WindowSlot* w = live_window(window);
    if (w == nullptr || !w->visible || w->placement == ShowState::minimized) {
        return;
    }
    InvalidateRect(window, area, TRUE);
    if (live_window(window) != nullptr && live_window(window)->invalid) {
        SendMessage(window, WM_PAINT, 0, 0);
    }
}

// Takes a size chosen by the desktop, leaving the placement and the originally requested size as
// they are. The surface is resized before WM_SIZE, so a handler that draws or asks for the client
// rectangle meets the new size.
void serve_resize(HWND window, ClientSize size) {
    WindowSlot* w = live_window(window);
    if (w == nullptr || w->placement == ShowState::minimized) {
        return;
    }
    if (size.width == w->client.width && size.height == w->client.height) {
        return;
    }
    resize_surface(*w, size);
    SendMessage(window, WM_SIZE, size_kind(w->placement), size_param(w->client));
    InvalidateRect(window, nullptr, TRUE);
    serve_paint(window, nullptr);
}

// Carried out for the desktop: a minimized window is brought back.
void layer::restore_window(HWND window) {
    WindowSlot* w = live_window(window);
    if (w != nullptr && w->placement == ShowState::minimized) {
        place_window(window, w->before_minimize);
        window_changed(window);
    }
}

// Minimizing, as the default handling of SC_MINIMIZE does it.
void layer::minimize_window(HWND window) {
    if (live_window(window) != nullptr) {
        place_window(window, ShowState::minimized);
        window_changed(window);
    }
}

// ---- Views ------------------------------------------------------------------------------

bool window_view(HWND window, WindowView& view) {
    const WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return false;
    }
    view.handle = window;
    view.class_name = state().classes[w->class_slot].name;
    view.title = w->title;
    view.style = w->style;
    view.state = w->visible ? w->placement : ShowState::hidden;
    view.enabled = w->enabled;
    view.client = w->client;
    view.menu_bar = w->menu_bar;
    view.system_menu = w->system_menu;
    view.icon = w->icon;
    return true;
}

// Goes by slot order, not by age: a window created later in a freed lower slot comes first.
HWND first_window() {
    const State& s = state();
    for (std::size_t i = 0; i < max_windows; ++i) {
        if (s.windows[i].used) {
            return make_handle(Kind::window, static_cast<std::uint16_t>(i));
        }
    }
    return 0;
}

// Gives the surface's own pixels, rows following each other without padding. They are replaced
// when the client is resized and released when the window is destroyed, so fetch the view again
// after either.
SurfaceView window_surface(HWND window) {
    const WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return {nullptr, 0, 0};
    }
    return {w->surface.data(), w->client.width, w->client.height};
}

// Used by the message part of the model to enable and disable a box's owner.
bool layer::set_window_enabled(HWND window, bool enabled) {
    WindowSlot* w = live_window(window);
    if (w == nullptr) {
        return false;
    }
    bool was = w->enabled;
    if (was != enabled) {
        w->enabled = enabled;
        window_changed(window);
    }
    return was;
}

// ---- Running a module --------------------------------------------------------------------

HINSTANCE current_instance() { return state().instance; }

// Runs the module's entry point to its end and gives its exit code. A previous instance that is
// not a valid instance handle is treated as none and passed on as 0. The new instance takes the
// slot after the previous one, so slot 0 is followed by slot 1.
int run_module(Desktop& desktop, const ModuleDefinition& module, const ModuleStart& start) {
    int previous_slot = slot_of(start.previous_instance, Kind::instance);
    // This has to come before the desktop, module and instance are set, since the rebuild would
    // wipe them.
    reset(previous_slot >= 0);
    State& s = state();
    s.desktop = &desktop;
    s.module = &module;
    s.instance = make_handle(Kind::instance,
                             static_cast<std::uint16_t>(previous_slot >= 0 ? previous_slot + 1 : 0));
    // The entry point gets its own writable copy of the whole command line:
    // a file name cut to fit a fixed buffer would name another file.
    std::string command_line = start.command_line != nullptr ? start.command_line : "";
    WORD code = module.entry(s.instance, previous_slot >= 0 ? start.previous_instance : 0,
                             command_line.data(), start.show);
    // With no desktop set, later changes to the model are no longer reported to it; the windows
    // themselves are not cleared here.
    s.desktop = nullptr;
    s.instance = 0;
    return code;
}
