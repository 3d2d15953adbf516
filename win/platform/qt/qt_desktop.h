// SPDX-License-Identifier: GPL-3.0-or-later
// QtDesktop: the desktop of the program users start, on Qt 6 Widgets. A
// main window whose menu bar is built from the window's menu, a central
// widget that shows the client surface, message boxes, file dialogs, the
// hourglass and the beep. The Qt parts are hidden behind this header, so the
// program's own code that starts the desktop includes no Qt header.
#pragma once

#include <memory>

#include "desktop.h"

class QtDesktop final : public Desktop {
public:
    // Starts the Qt application; argc and argv must outlive the desktop.
    QtDesktop(int& argc, char** argv);
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    ClientSize client_size_for(DWORD style, ShowState state, ClientSize requested) override;
    void window_changed(HWND window) override;
    void window_destroyed(HWND window) override;
    void surface_changed(HWND window, const RECT& area) override;
    UserEvent next_event() override;
    std::int16_t run_message_box(const MessageBoxRequest& box) override;
    FileDialogAnswer run_file_dialog(const OPENFILENAME& dialog) override;
    void set_cursor(StockCursor cursor) override;
    void beep(UINT type) override;

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};
