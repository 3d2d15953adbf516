// SPDX-License-Identifier: GPL-3.0-or-later
// ScriptedDesktop: plays the scripted session and records what was shown.
#include "scripted_desktop.h"

#include <cstring>

// Feeds the program scripted input and keeps a record of what it did in return. Calls such as
// choose and answer_box fill the queues; next_event, run_message_box and run_file_dialog drain
// them when the program waits for input or opens a box or dialog. One main window is followed:
// record_window copies its title, states, menus and icon on every change, and its last surface is
// kept when it is destroyed. Boxes, dialogs, cursor changes and beeps draw their numbers from one
// counter, so their order can be compared across the lists.
std::uint32_t SurfaceImage::pixel(std::int16_t x, std::int16_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0xFFFFFFFFu;  // no such pixel
    }
    // Rows lie one after another from the top: with a width of 4, pixel (1, 2) is at index 2 * 4 +
    // 1 = 9.
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

ScriptedDesktop::ScriptedDesktop() = default;

// ---- The script ---------------------------------------------------------------------

void ScriptedDesktop::push_event(UserEvent event) { steps_.push_back({event, {}}); }

void ScriptedDesktop::call(std::function<void()> step) {
    // The event is a filler, since next_event looks at the function first. An empty function would
    // let it through and end the session.
    steps_.push_back({{UserEventKind::session_end, 0, 0, {}, {}}, std::move(step)});
}

void ScriptedDesktop::choose(WORD command) { push_event({UserEventKind::command, 0, command, {}, {}}); }

void ScriptedDesktop::system_command(WPARAM command) {
    push_event({UserEventKind::system_command, 0, command, {}, {}});
}

void ScriptedDesktop::close() { system_command(SC_CLOSE); }
void ScriptedDesktop::maximize() { system_command(SC_MAXIMIZE); }
void ScriptedDesktop::minimize() { system_command(SC_MINIMIZE); }

// Sent as an event kind of its own and not as a system command, unlike the three requests above.
void ScriptedDesktop::restore() { push_event({UserEventKind::restore, 0, 0, {}, {}}); }

void ScriptedDesktop::expose(RECT area) { push_event({UserEventKind::expose, 0, 0, area, {}}); }

void ScriptedDesktop::resize(ClientSize size) { push_event({UserEventKind::resize, 0, 0, {}, size}); }

void ScriptedDesktop::answer_box(std::int16_t answer) { box_answers_.push_back(answer); }

void ScriptedDesktop::answer_dialog(std::string_view name) {
    dialog_answers_.push_back({true, std::string(name)});
}

void ScriptedDesktop::cancel_dialog() { dialog_answers_.push_back({false, {}}); }

void ScriptedDesktop::set_screen(ClientSize maximized_client) { screen_ = maximized_client; }

void ScriptedDesktop::fail_get_dc(bool fail) { fail_dc_ = fail; }
void ScriptedDesktop::fail_global_alloc(bool fail) { fail_alloc_ = fail; }

// Counts from the start of the run, not from this call: with 3, the third request is refused and
// the fourth granted. 0 switches the fault off. It shares its fields with fail_global_locks_from,
// so the later call of the two replaces the earlier.
void ScriptedDesktop::fail_global_lock(std::uint32_t nth) {
    fail_lock_nth_ = nth;
    fail_locks_onwards_ = false;
}

void ScriptedDesktop::fail_global_locks_from(std::uint32_t nth) {
    fail_lock_nth_ = nth;
    fail_locks_onwards_ = true;
}

// ---- What was shown ---------------------------------------------------------------------

void ScriptedDesktop::forget_shown() {
    // The order counter is not reset, so records made after this still have higher numbers than
    // those dropped. Any reference into these lists is invalid afterwards.
    boxes_.clear();
    dialogs_.clear();
    cursors_.clear();
    beeps_.clear();
    allocations_.clear();
    refused_.clear();
    faults_.clear();
}

SurfaceImage ScriptedDesktop::copy_surface(HWND window) const {
    SurfaceImage image;
    SurfaceView view = window_surface(window);
    // A window without pixels gives an empty image of size 0 x 0, for which SurfaceImage::pixel
    // reports no pixel anywhere.
    if (view.pixels == nullptr) {
        return image;
    }
    image.width = view.width;
    image.height = view.height;
    std::size_t n = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
    image.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The top byte is cleared so that a copied pixel can't equal 0xFFFFFFFF, the mark for "no
        // such pixel".
        image.pixels[i] = view.pixels[i] & 0x00FFFFFFu;
    }
    return image;
}

SurfaceImage ScriptedDesktop::surface() const {
    if (main_ != 0 && !destroyed_) {
        return copy_surface(main_);
    }
    return last_surface_;
}

// Reads the live surface directly, because going through surface() would copy the whole image for
// one pixel. The bounds and the result match SurfaceImage::pixel, which serves once the window is
// gone.
std::uint32_t ScriptedDesktop::pixel(std::int16_t x, std::int16_t y) const {
    if (main_ != 0 && !destroyed_) {
        SurfaceView view = window_surface(main_);
        if (view.pixels == nullptr || x < 0 || y < 0 || x >= view.width || y >= view.height) {
            return 0xFFFFFFFFu;
        }
        return view.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) +
                           static_cast<std::size_t>(x)] &
               0x00FFFFFFu;
    }
    return last_surface_.pixel(x, y);
}

ClientSize ScriptedDesktop::surface_size() const {
    if (main_ != 0 && !destroyed_) {
        SurfaceView view = window_surface(main_);
        return {view.width, view.height};
    }
    return {last_surface_.width, last_surface_.height};
}

namespace {

// Lists `menu` into `out` from line `used` on, each line's path `path` plus
// the item's text; the lines already there are written over, so that a
// window changed again and again lists its menus without allocating.
void list_menu(HMENU menu, std::string& path, std::vector<ScriptedDesktop::MenuLine>& out,
               std::size_t& used) {
    // The path is one shared string, cut back to this length after each item. From "", "&File"
    // grows to "&File/" (6 characters), the nested call adds "&Open..." and cuts back to 6, and
    // this level then cuts back to 0.
    const std::size_t prefix_length = path.size();
    for (WORD i = 0; i < menu_item_count(menu); ++i) {
        MenuItemView item;
        menu_item(menu, i, item);
        path.append(item.text != nullptr ? item.text : "-");
        if (item.popup != 0) {
            path.push_back('/');
            list_menu(item.popup, path, out, used);
        } else {
            if (used == out.size()) out.emplace_back();
            // Assigning into the existing line reuses the storage of its string.
            out[used].path.assign(path);
            out[used].id = item.id;
            ++used;
        }
        path.resize(prefix_length);
    }
}

void list_menu(HMENU menu, std::string& path, std::vector<ScriptedDesktop::MenuLine>& out) {
    std::size_t used = 0;
    path.clear();
    list_menu(menu, path, out, used);
    // Drops the lines left from a longer listing: if 12 were there and 10 were written, the last 2
    // go.
    out.resize(used);
}

}  // namespace

void ScriptedDesktop::record_window(HWND window) {
    WindowView view;
    if (!window_view(window, view)) {
        return;
    }
    // The first window reported becomes the main one, and after its destruction the next one
    // reported takes its place. Other windows are ignored while it lives.
    if (main_ == 0 || destroyed_) {
        main_ = window;
        destroyed_ = false;
    }
    if (window != main_) {
        return;
    }
    if (view.state != ShowState::hidden) {
        shown_ = true;
    }
    title_ = view.title;
    style_ = view.style;
    // States before the first showing are left out and repeats are merged: hidden, maximized,
    // maximized, hidden is kept as maximized, hidden. shown_ must be updated before this test, or
    // the first visible state would be lost.
    if (shown_ && (states_.empty() || states_.back() != view.state)) {
        states_.push_back(view.state);
    }
    state_ = view.state;
    list_menu(view.menu_bar, menu_path_, menu_bar_);
    list_menu(view.system_menu, menu_path_, system_menu_);
    const std::uint32_t* icon = icon_pixels(view.icon);
    icon_shown_ = icon != nullptr;
    // Without an icon both ends of the range are null, which empties the list.
    icon_.assign(icon, icon == nullptr ? icon : icon + icon_side * icon_side);
}

// ---- Desktop ------------------------------------------------------------------------------

ClientSize ScriptedDesktop::client_size_for(DWORD /*style*/, ShowState state, ClientSize requested) {
    // The style plays no part, so the client sizes a test sees do not depend on frames or menu
    // bars.
    return state == ShowState::maximized ? screen_ : requested;
}

void ScriptedDesktop::window_changed(HWND window) { record_window(window); }

void ScriptedDesktop::window_destroyed(HWND window) {
    if (window == main_) {
        // The view and surface are taken while the window can still be looked up. destroyed_ is
        // set last, because record_window would treat a window already marked as destroyed as a
        // new main window and clear the flag.
        record_window(window);
        last_surface_ = copy_surface(window);
        destroyed_ = true;
    }
}

// Nothing to do, as the surface is read from the layer whenever it is asked for.
void ScriptedDesktop::surface_changed(HWND, const RECT&) {}

UserEvent ScriptedDesktop::next_event() {
    if (!steps_.empty() && steps_.front().call) {
        // The step is moved out and removed before it runs, because it may add to the script,
        // which can move the queue's storage, and the next event must then be at the front.
        std::function<void()> step = std::move(steps_.front().call);
        steps_.pop_front();
        step();
        // A test step is no user action, so the program gets an idle event and the script goes on
        // at the next call.
        return {UserEventKind::idle, 0, 0, {}, {}};
    }
    if (steps_.empty()) {
        // Set when an event is asked for and none is left, not when the last one is handed out.
        // Events added later are still played.
        ran_out_ = true;
        return {UserEventKind::session_end, 0, 0, {}, {}};
    }
    UserEvent event = steps_.front().event;
    steps_.pop_front();
    return event;
}

std::int16_t ScriptedDesktop::run_message_box(const MessageBoxRequest& box) {
    BoxRecord record{};
    // The number is drawn before the paint below, so anything shown during that paint comes after
    // the box.
    record.order = next_order();
    record.owner = box.owner;
    record.text = box.text;
    record.caption = box.caption;
    record.style = box.style;
    WindowView owner;
    // False as well when the box has no owner or the owner is unknown.
    record.owner_enabled = window_view(box.owner, owner) && owner.enabled;
    record.blocks = global_blocks();

    if ((box.style & MB_TYPEMASK) == MB_OK) {
        record.answer = IDOK;
    } else if (box_answers_.empty()) {
        faults_.push_back("no answer for the box \"" + record.text + "\"");
        // A Yes/No box has no Cancel button, so No stands in for it; the other kinds get IDCANCEL.
        record.answer = (box.style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
    } else {
        record.answer = box_answers_.front();
        box_answers_.pop_front();
    }

    // A box without an owner is taken to stand over the main window.
    HWND painted = box.owner != 0 ? box.owner : main_;
    serve_paint(painted, nullptr);
    record.surface = copy_surface(painted);
    std::int16_t answer = record.answer;
    boxes_.push_back(std::move(record));
    return answer;
}

FileDialogAnswer ScriptedDesktop::run_file_dialog(const OPENFILENAME& dialog) {
    DialogRecord record{};
    record.order = next_order();
    record.lStructSize = dialog.lStructSize;
    record.owner = dialog.hwndOwner;
    record.title = dialog.lpstrTitle != nullptr ? dialog.lpstrTitle : "";
    record.initial_dir = dialog.lpstrInitialDir != nullptr ? dialog.lpstrInitialDir : "";
    // lpstrFile must point to nMaxFile bytes; the length is bounded by that, so a buffer without
    // an ending zero is read no further.
    record.initial_file.assign(dialog.lpstrFile, ::strnlen(dialog.lpstrFile, dialog.nMaxFile));
    // The list ends at an empty string: "All\0*.*\0\0" gives the two entries "All" and "*.*".
    for (const char* p = dialog.lpstrFilter; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        record.filter.emplace_back(p);
    }
    record.filter_index = dialog.nFilterIndex;
    record.max_file = dialog.nMaxFile;
    record.max_custom_filter = dialog.nMaxCustFilter;
    record.has_custom_filter = dialog.lpstrCustomFilter != nullptr;
    if (record.has_custom_filter) {
        record.custom_filter.assign(dialog.lpstrCustomFilter,
                                    ::strnlen(dialog.lpstrCustomFilter, dialog.nMaxCustFilter));
    }
    record.flags = dialog.Flags;
    record.has_hook = dialog.lpfnHook != nullptr;
    record.has_file_title = dialog.lpstrFileTitle != nullptr;
    record.has_default_extension = dialog.lpstrDefExt != nullptr;
    WindowView owner;
    record.owner_enabled = window_view(dialog.hwndOwner, owner) && owner.enabled;
    record.blocks = global_blocks();

    // Without a scripted answer this stays as it is: cancelled, with an empty path.
    FileDialogAnswer answer{false, {}};
    if (dialog_answers_.empty()) {
        faults_.push_back("no answer for the dialog \"" + record.title + "\"");
    } else {
        answer.confirmed = dialog_answers_.front().confirmed;
        // The name goes back exactly as scripted, without being made absolute or checked against
        // the record's flags or buffer size.
        answer.path = dialog_answers_.front().name;
        dialog_answers_.pop_front();
    }
    record.confirmed = answer.confirmed;
    record.answer = answer.path;

    HWND painted = dialog.hwndOwner != 0 ? dialog.hwndOwner : main_;
    serve_paint(painted, nullptr);
    record.surface = copy_surface(painted);
    dialogs_.push_back(std::move(record));
    return answer;
}

void ScriptedDesktop::set_cursor(StockCursor cursor) { cursors_.push_back({next_order(), cursor}); }

void ScriptedDesktop::beep(UINT type) { beeps_.push_back({next_order(), type}); }

bool ScriptedDesktop::grant_dc(HWND) {
    // Refused requests count too, so a test can tell that the program asked.
    ++dc_requests_;
    return !fail_dc_;
}

bool ScriptedDesktop::grant_memory(UINT flags, DWORD bytes) {
    // Recorded with its outcome even when refused, so the list shows each attempt since
    // forget_shown last ran.
    allocations_.push_back({flags, bytes, !fail_alloc_});
    return !fail_alloc_;
}

bool ScriptedDesktop::grant_lock(HGLOBAL) {
    ++lock_requests_;
    if (fail_lock_nth_ == 0) {
        return true;
    }
    // The request just counted is compared. With nth 3, "from" grants requests 1 and 2 and refuses
    // the rest, while the single fault refuses request 3 alone.
    return fail_locks_onwards_ ? lock_requests_ < fail_lock_nth_ : lock_requests_ != fail_lock_nth_;
}

void ScriptedDesktop::event_refused(const UserEvent& event) { refused_.push_back(event); }
