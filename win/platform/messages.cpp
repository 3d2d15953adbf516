// SPDX-License-Identifier: GPL-3.0-or-later
// The message queue and the default window handling. GetMessage gives, in
// this order: a posted message; the quit message after PostQuitMessage; a
// paint request for a window with an invalid part; and only then the user's
// next action from the desktop, which is checked against what the window
// offers (its menu bar, its system menu, its enabled flag) before it becomes
// a message.
#include "layer_state.h"
#include "model.h"

using namespace layer;

namespace {

HWND invalid_window() {
    const State& s = state();
    for (std::size_t i = 0; i < max_windows; ++i) {
        const WindowSlot& w = s.windows[i];
        if (w.used && w.visible && w.invalid && w.placement != ShowState::minimized) {
            return make_handle(Kind::window, static_cast<std::uint16_t>(i));
        }
    }
    return 0;
}

MSG make_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    return MSG{window, message, wParam, lParam, ++s.ticks, {0, 0}};
}

// Turns a user event into a message; false when the event is not offered
// and was dropped, or was carried out without a message.
bool take_event(const UserEvent& event, MSG& message) {
    State& s = state();
    if (event.kind == UserEventKind::idle) {
        return false;
    }
    HWND window = event.window != 0 ? event.window : first_window();
    WindowSlot* w = window_slot(window);
    auto refuse = [&] {
        s.desktop->event_refused(event);
        return false;
    };
    if (w == nullptr) {
        return refuse();
    }
    switch (event.kind) {
    case UserEventKind::command:
        if (!w->enabled || w->placement == ShowState::minimized || !menu_offers(w->menu_bar, event.id)) {
            return refuse();
        }
        message = make_message(window, WM_COMMAND, event.id, 0);
        return true;
    case UserEventKind::system_command:
        if (!w->enabled || !menu_offers(w->system_menu, event.id & 0xFFF0)) {
            return refuse();
        }
        message = make_message(window, WM_SYSCOMMAND, event.id, 0);
        return true;
    case UserEventKind::expose: InvalidateRect(window, &event.area, TRUE); return false;
    case UserEventKind::resize: serve_resize(window, event.size); return false;
    case UserEventKind::restore: restore_window(window); return false;
    case UserEventKind::session_end:
    case UserEventKind::idle: return false;
    }
    return false;
}

}  // namespace

BOOL GetMessage(MSG* message, HWND /*window_filter*/, UINT /*first*/, UINT /*last*/) {
    if (message == nullptr) {
        return FALSE;
    }
    State& s = state();
    for (;;) {
        if (s.queue_count != 0) {
            *message = s.queue[s.queue_head];
            s.queue_head = static_cast<std::uint16_t>((s.queue_head + 1) % queue_length);
            --s.queue_count;
            return message->message == WM_QUIT ? FALSE : TRUE;
        }
        if (s.quit_posted) {
            s.quit_posted = false;
            *message = make_message(0, WM_QUIT, s.quit_code, 0);
            return FALSE;
        }
        if (HWND window = invalid_window()) {
            *message = make_message(window, WM_PAINT, 0, 0);
            return TRUE;
        }
        if (s.desktop == nullptr) {
            *message = make_message(0, WM_QUIT, session_end_code, 0);
            return FALSE;
        }
        UserEvent event = s.desktop->next_event();
        if (event.kind == UserEventKind::session_end) {
            *message = make_message(0, WM_QUIT, session_end_code, 0);
            return FALSE;
        }
        if (take_event(event, *message)) {
            return TRUE;
        }
    }
}

BOOL TranslateMessage(const MSG* /*message*/) {
    return FALSE;  // there is no keyboard input to translate
}

LRESULT DispatchMessage(const MSG* message) {
    if (message == nullptr) {
        return 0;
    }
    return SendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    if ((window != 0 && window_slot(window) == nullptr) || s.queue_count == queue_length) {
        return FALSE;
    }
    std::size_t tail = (s.queue_head + s.queue_count) % queue_length;
    s.queue[tail] = make_message(window, message, wParam, lParam);
    ++s.queue_count;
    return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSlot* w = window_slot(window);
    if (w == nullptr) {
        return 0;
    }
    return w->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(std::int16_t exit_code) {
    State& s = state();
    s.quit_posted = true;
    s.quit_code = static_cast<WPARAM>(exit_code);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: minimize_window(window); break;
        default: break;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint) != 0) {
            EndPaint(window, &paint);
        }
        return 0;
    }
    default: return 0;
    }
}
