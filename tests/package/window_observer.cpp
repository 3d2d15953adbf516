// SPDX-License-Identifier: GPL-3.0-or-later
// A library that a test preloads (LD_PRELOAD) into an unchanged WGLOMPH
// binary to see what it shows on Qt's offscreen platform, where there is no
// screen to photograph. Once the program waits for the user, it writes the
// main window's client area to $GLOMPH_OBSERVE_DIR/client.png and closes the
// window as a user would, so the program ends by its own Close handling.
// Every message box met before that is written to boxes.txt as one line,
// "title<TAB>text" (line breaks in the text as "\n"), and answered with its
// default button.
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace {

QString observed(const char* name) {
    return QString::fromLocal8Bit(std::getenv("GLOMPH_OBSERVE_DIR")) + '/' + name;
}

void note_box(QMessageBox* box) {
    QFile file(observed("boxes.txt"));
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QString text = box->text();
        text.replace('\n', "\\n");
        file.write((box->windowTitle() + '\t' + text + '\n').toLocal8Bit());
    }
    QAbstractButton* answer = box->defaultButton();
    if (answer == nullptr && !box->buttons().isEmpty()) answer = box->buttons().front();
    if (answer != nullptr) {
        answer->click();
    } else {
        box->reject();
    }
}

QMainWindow* shown_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs whenever Qt's event loop turns: inside a box's own loop, or while
// the program waits for the next action of the user.
void look() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        note_box(box);
        return;
    }
    if (QApplication::activeModalWidget() != nullptr) return;  // a dialog: leave it to its test
    QMainWindow* window = shown_main_window();
    if (window == nullptr || window->centralWidget() == nullptr) return;
    static bool done = false;
    if (done) return;
    done = true;
    window->centralWidget()->grab().toImage().save(observed("client.png"), "PNG");
    window->close();
}

void start_looking() {
    if (std::getenv("GLOMPH_OBSERVE_DIR") == nullptr) return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, &look);
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_looking)
