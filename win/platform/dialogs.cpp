// SPDX-License-Identifier: GPL-3.0-or-later
// The modal parts of the interface: MessageBox, MessageBeep and the common
// file dialog GetOpenFileName. Each disables the owner window while the
// desktop runs the box or dialog, so no menu command reaches it meanwhile;
// the desktop may still serve paint requests (model.h). Answers the desktop
// gives are checked against the buttons the box has, and a chosen name is
// copied only when it fits the program's buffer.
#include <algorithm>
#include <cstring>

#include "layer_state.h"
#include "model.h"

using namespace layer;

namespace {

std::int16_t checked_answer(UINT style, std::int16_t answer) {
    switch (style & MB_TYPEMASK) {
    case MB_YESNO: return answer == IDYES ? IDYES : IDNO;
    case MB_OKCANCEL: return answer == IDOK ? IDOK : IDCANCEL;
    default: return IDOK;
    }
}

// Disables a window for the life of a modal box or dialog.
class OwnerDisabled {
public:
    explicit OwnerDisabled(HWND owner) : owner_(owner), was_enabled_(set_window_enabled(owner, false)) {}
    ~OwnerDisabled() {
        if (was_enabled_) {
            set_window_enabled(owner_, true);
        }
    }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    HWND owner_;
    bool was_enabled_;
};

}  // namespace

std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    Desktop* desktop = state().desktop;
    if (desktop == nullptr) {
        return 0;
    }
    OwnerDisabled disabled(owner);
    std::int16_t answer = desktop->run_message_box(
        {owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", style});
    return checked_answer(style, answer);
}

BOOL MessageBeep(UINT type) {
    if (Desktop* desktop = state().desktop) {
        desktop->beep(type);
    }
    return TRUE;
}

BOOL GetOpenFileName(OPENFILENAME* dialog) {
    Desktop* desktop = state().desktop;
    if (desktop == nullptr || dialog == nullptr || dialog->lpstrFile == nullptr ||
        dialog->nMaxFile == 0) {
        return FALSE;
    }
    FileDialogAnswer answer;
    {
        OwnerDisabled disabled(dialog->hwndOwner);
        answer = desktop->run_file_dialog(*dialog);
    }
    if (!answer.confirmed || answer.path.empty() || answer.path.size() >= dialog->nMaxFile ||
        answer.path.size() > 0xFFFE) {
        return FALSE;  // cancelled, or a name the buffer cannot hold: the buffer is untouched
    }
    std::memcpy(dialog->lpstrFile, answer.path.c_str(), answer.path.size() + 1);

    std::size_t name_start = answer.path.find_last_of("/\\");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    std::size_t dot = answer.path.find_last_of('.');
    dialog->nFileOffset = static_cast<UINT>(name_start);
    dialog->nFileExtension =
        (dot == std::string::npos || dot < name_start) ? 0 : static_cast<UINT>(dot + 1);
    if (dialog->lpstrFileTitle != nullptr && dialog->nMaxFileTitle != 0) {
        copy_text(dialog->lpstrFileTitle, dialog->nMaxFileTitle, answer.path.c_str() + name_start);
    }
    return TRUE;
}
