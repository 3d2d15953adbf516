// SPDX-License-Identifier: GPL-3.0-or-later
// ScriptedDesktop: a desktop that plays a user's session from a script and
// records everything the program showed, for tests.
//
// The script has three queues, each consumed in order:
// - user events: choose(cmd), close(), maximize(), minimize(), restore(),
//   expose(area), resize(size), system_command(sc); and call(step), a step
//   of the test itself, run when the program next waits for input (to look
//   at or change the state between two user actions);
// - answers to message boxes that have more than one button (answer_box);
//   a box with the one OK button answers IDOK without taking an answer;
// - answers to file dialogs (answer_dialog, cancel_dialog).
// When the event queue runs dry the desktop ends the session (GetMessage then
// gives 0 with the code session_end_code) and notes that the script ran out.
// A box or dialog that finds no answer is answered No / cancelled and noted
// as a script fault.
//
// While each box or dialog is "open", the desktop first records the lock
// count of every global block and then has the window painted, and records
// the client surface as it then stands, so a test sees what would be drawn
// behind the box.
//
// Fault switches make GetDC, GlobalAlloc or the n-th GlobalLock fail.
// Unlocked moveable blocks move on every last unlock (see Desktop).
//
// A long session (a fuzz target's window kept from input to input) can add
// to the script while it plays, from a call step, and drop what was shown
// so far with forget_shown once it has looked at it; the queues and records
// keep their storage, so such a session allocates nothing from piece to
// piece once it has room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop.h"
#include "model.h"
#include "windows.h"

// A copy of a client surface, 0x00RRGGBB per pixel.
struct SurfaceImage {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t pixel(std::int16_t x, std::int16_t y) const;
};

// The order in which things were shown: every record carries the next number
// of one counter shared by boxes, dialogs, cursor changes and beeps.
using ShownOrder = std::uint32_t;

// One queue of the script, consumed in order; drained, it starts again at
// the front of the storage it has.
template <typename T>
class ScriptQueue {
public:
    bool empty() const { return next_ == items_.size(); }
    T& front() { return items_[next_]; }
    void push_back(T item) { items_.push_back(std::move(item)); }
    void pop_front() {
        items_[next_] = T{};  // what the item held goes now, not when the queue drains
        if (++next_ == items_.size()) {
            items_.clear();
            next_ = 0;
        }
    }

private:
    std::vector<T> items_;
    std::size_t next_ = 0;
};

struct BoxRecord {
    ShownOrder order;
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
    std::int16_t answer;
    bool owner_enabled;                   // the owner while the box was open
    std::vector<GlobalBlockView> blocks;  // every global block as the box opened
    SurfaceImage surface;                 // the client area after the paint behind the box
};

struct DialogRecord {
    ShownOrder order;
    DWORD lStructSize;
    HWND owner;
    std::string title;
    std::string initial_dir;          // "" for a null or empty lpstrInitialDir
    std::string initial_file;         // lpstrFile as the dialog opened
    std::vector<std::string> filter;  // description, pattern, description, pattern ...
    DWORD filter_index;
    DWORD max_file;
    DWORD max_custom_filter;
    bool has_custom_filter;
    std::string custom_filter;  // what lpstrCustomFilter held as the dialog opened
    DWORD flags;
    bool has_hook;
    bool has_file_title;
    bool has_default_extension;
    bool confirmed;
    std::string answer;  // the name given back ("" when cancelled)
    bool owner_enabled;
    std::vector<GlobalBlockView> blocks;
    SurfaceImage surface;
};

struct CursorRecord {
    ShownOrder order;
    StockCursor cursor;
};

struct BeepRecord {
    ShownOrder order;
    UINT type;
};

struct AllocationRequest {
    UINT flags;
    DWORD bytes;
    bool granted;
};

class ScriptedDesktop final : public Desktop {
public:
    ScriptedDesktop();

    // ---- the user's session ----
    void choose(WORD command);            // a menu bar command
    void system_command(WPARAM command);  // a system menu item (SC_*)
    void close();                         // the Close item / button (SC_CLOSE)
    void maximize();                      // a Maximize request (SC_MAXIMIZE)
    void minimize();                      // SC_MINIMIZE
    void restore();                       // brought back from the task bar
    void expose(RECT area);
    void resize(ClientSize size);
    void call(std::function<void()> step);

    void answer_box(std::int16_t answer);       // IDYES, IDNO, IDOK, IDCANCEL
    void answer_dialog(std::string_view name);  // the dialog confirms this name
    void cancel_dialog();

    // The client area a maximized window gets (default 1024 x 720); a normal
    // window gets its requested size.
    void set_screen(ClientSize maximized_client);

    // ---- fault switches ----
    void fail_get_dc(bool fail = true);
    void fail_global_alloc(bool fail = true);
    void fail_global_lock(std::uint32_t nth);        // the nth GlobalLock of the run fails (1 = first)
    void fail_global_locks_from(std::uint32_t nth);  // that one and every later one fail

    // ---- what was shown ----
    const std::vector<BoxRecord>& boxes() const { return boxes_; }
    const std::vector<DialogRecord>& dialogs() const { return dialogs_; }
    const std::vector<CursorRecord>& cursors() const { return cursors_; }
    const std::vector<BeepRecord>& beeps() const { return beeps_; }
    const std::vector<AllocationRequest>& allocations() const { return allocations_; }
    std::uint32_t dc_requests() const { return dc_requests_; }
    std::uint32_t lock_requests() const { return lock_requests_; }
    const std::vector<UserEvent>& refused_events() const { return refused_; }
    const std::vector<std::string>& script_faults() const { return faults_; }
    bool script_ran_out() const { return ran_out_; }

    // Drops the records above (boxes, dialogs, cursors, beeps, allocation
    // requests, refused events, script faults); the counters and the window's
    // view stay.
    void forget_shown();

    // The main window as last shown (its view is kept after it is destroyed).
    bool window_was_shown() const { return shown_; }
    bool window_was_destroyed() const { return destroyed_; }
    const std::string& window_title() const { return title_; }
    DWORD window_style() const { return style_; }
    ShowState window_state() const { return state_; }
    std::vector<ShowState> window_states() const { return states_; }  // every state since first shown

    // The menu bar and system menu as last shown: "&File/&Open..." = 101,
    // separators as "&File/-" = 0, system items by text with their SC_ value.
    struct MenuLine {
        std::string path;
        WORD id;
    };
    const std::vector<MenuLine>& menu_bar() const { return menu_bar_; }
    const std::vector<MenuLine>& system_menu() const { return system_menu_; }
    bool has_icon() const { return icon_shown_; }
    const std::vector<std::uint32_t>& icon() const { return icon_; }  // 32 x 32, 0xAARRGGBB

    // The main window's client surface now (0x00RRGGBB); after the window is
    // gone, as it was when it was destroyed.
    std::uint32_t pixel(std::int16_t x, std::int16_t y) const;
    ClientSize surface_size() const;
    SurfaceImage surface() const;

    // ---- Desktop ----
    ClientSize client_size_for(DWORD style, ShowState state, ClientSize requested) override;
    void window_changed(HWND window) override;
    void window_destroyed(HWND window) override;
    void surface_changed(HWND window, const RECT& area) override;
    UserEvent next_event() override;
    std::int16_t run_message_box(const MessageBoxRequest& box) override;
    FileDialogAnswer run_file_dialog(const OPENFILENAME& dialog) override;
    void set_cursor(StockCursor cursor) override;
    void beep(UINT type) override;
    bool grant_dc(HWND window) override;
    bool grant_memory(UINT flags, DWORD bytes) override;
    bool grant_lock(HGLOBAL block) override;
    bool moves_unlocked_blocks() const override { return true; }
    void event_refused(const UserEvent& event) override;

private:
    struct DialogAnswer {
        bool confirmed;
        std::string name;
    };
    struct Step {
        UserEvent event;
        std::function<void()> call;  // set: a test step instead of an event
    };

    void push_event(UserEvent event);
    void record_window(HWND window);
    SurfaceImage copy_surface(HWND window) const;
    ShownOrder next_order() { return ++order_; }

    ScriptQueue<Step> steps_;
    ScriptQueue<std::int16_t> box_answers_;
    ScriptQueue<DialogAnswer> dialog_answers_;
    ClientSize screen_{1024, 720};

    bool fail_dc_ = false;
    bool fail_alloc_ = false;
    std::uint32_t fail_lock_nth_ = 0;
    bool fail_locks_onwards_ = false;

    ShownOrder order_ = 0;
    std::vector<BoxRecord> boxes_;
    std::vector<DialogRecord> dialogs_;
    std::vector<CursorRecord> cursors_;
    std::vector<BeepRecord> beeps_;
    std::vector<AllocationRequest> allocations_;
    std::uint32_t dc_requests_ = 0;
    std::uint32_t lock_requests_ = 0;
    std::vector<UserEvent> refused_;
    std::vector<std::string> faults_;
    bool ran_out_ = false;

    HWND main_ = 0;
    bool shown_ = false;
    bool destroyed_ = false;
    std::string title_;
    DWORD style_ = 0;
    ShowState state_ = ShowState::hidden;
    std::vector<ShowState> states_;
    std::vector<MenuLine> menu_bar_;
    std::vector<MenuLine> system_menu_;
    std::string menu_path_;  // scratch for listing the menus
    bool icon_shown_ = false;
    std::vector<std::uint32_t> icon_;
    SurfaceImage last_surface_;
};
