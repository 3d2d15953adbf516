// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the real desktop share: Qt's offscreen platform with a
// settings folder of the test's own, waiting for the desktop to come to a
// state, and finding the window, its menu items and the file dialog's parts
// as a user would see them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "temp_directory.h"

class QAction;
class QFileDialog;
class QMainWindow;

namespace qt_fixture {

// Qt's offscreen platform (unless the environment names another), at the
// given scale factor (0: whatever the environment says), and a settings and
// runtime folder of this test's own, so that what one file dialog remembers
// (its last folder, its history) reaches no other test run.
class OffscreenDesktop {
public:
    explicit OffscreenDesktop(double scale_factor = 0);
    OffscreenDesktop(const OffscreenDesktop&) = delete;
    OffscreenDesktop& operator=(const OffscreenDesktop&) = delete;

private:
    fixture::TempDirectory settings_;
};

// How long a test waits for a state before it gives up. Generous: a loaded
// machine may take many seconds to list a folder or show a window; a test
// that runs as it should never comes near it.
inline constexpr int wait_limit_ms = 120000;

// From the desktop's event loop, calls `step` again and again until it says
// it is done. Past the limit the test fails and every box, dialog and
// window is closed, so the session ends instead of hanging.
void when(std::function<bool()> step);

// The shown main window, or nullptr.
QMainWindow* shown_main_window();

// The item of one of the window's popups with this text, or nullptr.
QAction* find_action(QMainWindow* window, const QString& text);

// The file dialog now open, or nullptr.
QFileDialog* open_file_dialog();

// The names the dialog lists for its current folder, sorted (empty while it
// is still reading the folder).
std::vector<std::string> listed_names(QFileDialog* dialog);

// What the user sees: the name field, the "Files of type" box, the accept
// button's text.
QString name_field(QFileDialog* dialog);
QString filter_shown(QFileDialog* dialog);
QString accept_button_text(QFileDialog* dialog);

// Empties the name field, types a text into it key by key and presses
// Enter, as a user does.
void type_name_and_enter(QFileDialog* dialog, const QString& text);

// Presses Escape where the keyboard now is (a popup, if one shows).
void press_escape();

}  // namespace qt_fixture
