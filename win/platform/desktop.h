// SPDX-License-Identifier: GPL-3.0-or-later
// The one seam between the layer's model and the outside world: the display,
// the user and, in tests, the script. A Desktop shows what the model asks it
// to show, hands over the user's next action, runs the modal boxes and file
// dialogs, sets the cursor and beeps. Everything else (handles, messages,
// memory, surfaces, menus) is the model's and looks the same on every desktop.
//
// Two desktops exist: QtDesktop (qt/, the real program's) and ScriptedDesktop
// (scripted/, for tests). While a desktop runs a box or a dialog it may call
// serve_paint / serve_resize (model.h) so that paint requests still reach the
// window procedure, as they do in the modal loops of the window system.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

enum class StockCursor : std::uint8_t { arrow, wait };

enum class ShowState : std::uint8_t { hidden, normal, minimized, maximized };

struct ClientSize {
    std::int16_t width;
    std::int16_t height;
};

// One action of the user, as the desktop reports it.
enum class UserEventKind : std::uint8_t {
    command,         // a menu bar item: id is its command identifier
    system_command,  // a system menu item or caption button: id is the SC_* value
    expose,          // part of the client area must be drawn again: area
    resize,          // the desktop gave the client area a new size: size
    restore,         // the desktop brought a minimized window back (task bar)
    session_end,     // no more input will come: the program is ended
    idle,            // nothing for the program: look at the queue again
};

struct UserEvent {
    UserEventKind kind;
    HWND window;
    WORD id;
    RECT area;
    ClientSize size;
};

struct MessageBoxRequest {
    HWND owner;
    const char* text;
    const char* caption;
    UINT style;  // MB_* buttons | MB_ICON*
};

struct FileDialogAnswer {
    bool confirmed;
    std::string path;  // the chosen name, as the dialog gives it back
};

// The exit code GetMessage hands back when a desktop ends the session on its
// own (session_end) rather than through the program's quit message.
inline constexpr WPARAM session_end_code = 0xFFFF;

class Desktop {
public:
    virtual ~Desktop() = default;

    // The size of the client area the desktop gives a window of this style in
    // this state; `requested` is the client size of the window's own frame.
    virtual ClientSize client_size_for(DWORD style, ShowState state, ClientSize requested) = 0;

    // A window was shown, or its title, state, enabled flag or menus changed:
    // read its view through model.h and show it as it now is.
    virtual void window_changed(HWND window) = 0;
    virtual void window_destroyed(HWND window) = 0;

    // Part of a window's client surface changed (the area is clipped to it).
    virtual void surface_changed(HWND window, const RECT& area) = 0;

    // Waits for the user's next action.
    virtual UserEvent next_event() = 0;

    // Modal box: gives IDOK, IDYES or IDNO (IDCANCEL only for MB_OKCANCEL).
    virtual std::int16_t run_message_box(const MessageBoxRequest& box) = 0;

    // Modal file dialog for the record as the program set it up.
    virtual FileDialogAnswer run_file_dialog(const OPENFILENAME& dialog) = 0;

    virtual void set_cursor(StockCursor cursor) = 0;
    virtual void beep(UINT type) = 0;

    // Resources the outside world may refuse. The real desktop grants all;
    // the scripted one can be told to refuse, so failure paths can be run.
    virtual bool grant_dc(HWND) { return true; }
    virtual bool grant_memory(UINT /*flags*/, DWORD /*bytes*/) { return true; }
    virtual bool grant_lock(HGLOBAL) { return true; }

    // True: an unlocked moveable block moves on every last GlobalUnlock, so a
    // pointer kept past the unlock points into freed memory.
    virtual bool moves_unlocked_blocks() const { return false; }

    // The model dropped an event that the window does not offer (a command
    // not in its menus, a system command not in its system menu, input while
    // the window is disabled).
    virtual void event_refused(const UserEvent&) {}
};
