// SPDX-License-Identifier: GPL-3.0-or-later
// The shared helpers of the real desktop's tests.
#include "qt_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace qt_fixture {

OffscreenDesktop::OffscreenDesktop(double scale_factor) {
    // An outside choice of platform stands, because the last argument 0 keeps an existing value;
    // the calls below pass 1 and replace theirs. Qt reads these variables as it starts, so this
    // object has to be built before the QApplication.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (scale_factor > 0) {
        setenv("QT_SCALE_FACTOR", std::to_string(scale_factor).c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", settings_.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", settings_.path().c_str(), 1);
}

namespace {

void close_everything() {
    // Closing one modal widget may uncover the one beneath, so the active one is looked up again
    // on each pass. The bound of eight keeps a box that refuses to close from looping forever.
    for (int i = 0; i < 8; ++i) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
    }
}

void poll(std::function<bool()> step, QElapsedTimer started) {
    // The lambda owns the step and a copy of the clock, so both outlive this call. Each try is a
    // new timer, which lets the event loop, a dialog's nested one included, run between tries.
    QTimer::singleShot(10, [step = std::move(step), started] {
        if (step()) {
            return;
        }
        // The clock still counts from when(), not from this try. The step has already run by now,
        // so a state reached just past the limit still counts as success.
        if (started.elapsed() < wait_limit_ms) {
            poll(step, started);
            return;
        }
        ADD_FAILURE() << "the desktop never came to the expected state";
        close_everything();
    });
}

}  // namespace

void when(std::function<bool()> step) {
    QElapsedTimer started;
    started.start();
    poll(std::move(step), started);
}

QMainWindow* shown_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

QAction* find_action(QMainWindow* window, const QString& text) {
    // Looks one level deep, at the entries of each popup but not into their submenus. The text has
    // to match exactly, any '&' mnemonic mark included.
    for (QAction* popup : window->menuBar()->actions()) {
        if (popup->menu() == nullptr) {
            continue;
        }
        for (QAction* item : popup->menu()->actions()) {
            if (item->text() == text) {
                return item;
            }
        }
    }
    return nullptr;
}

QFileDialog* open_file_dialog() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

std::vector<std::string> listed_names(QFileDialog* dialog) {
    std::vector<std::string> names;
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    if (view == nullptr || view->model() == nullptr) {
        return names;
    }
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        names.push_back(view->model()->index(row, 0, root).data().toString().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString name_field(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit")->text(); }

QString filter_shown(QFileDialog* dialog) {
    return dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
}

QString accept_button_text(QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            return button->text().remove('&');
        }
    }
    return {};
}

void type_name_and_enter(QFileDialog* dialog, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    field->clear();
    for (QChar c : text) {
        // The key code can be 0 because the line edit inserts the event's text. sendEvent delivers
        // at once, so the characters are in place before Enter follows.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
}

void press_escape() {
    // A popup takes the keyboard ahead of the focus widget, so it is tried first. A focus widget
    // that ignores the key passes it up to its parents, which is how Escape reaches the dialog
    // around it.
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeModalWidget();
    if (target == nullptr) return;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &escape);
}

}  // namespace qt_fixture
