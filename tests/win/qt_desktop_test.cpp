// The real desktop under Qt's offscreen platform: WGLOMPH's window with its
// title and menus, the About box, Close ending the program with 0; a Yes/No
// box that Escape answers with No; the file dialog listing names whatever
// their case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include "model.h"
#include "qt_desktop.h"
#include "shell.h"

namespace {

int argc = 1;
char program[] = "win_qt_tests";
char* argv[] = {program, nullptr};

// Qt's offscreen platform, and a settings folder of this process's own, so
// that what one file dialog remembers (its last folder) reaches no other run.
void use_offscreen_platform() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static const std::string config =
        (std::filesystem::temp_directory_path() / ("wglomph_qt_config_" + std::to_string(getpid())))
            .string();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

// Whatever happens, after 10 s every box, dialog and window is closed, so a
// test that waits in vain fails instead of hanging.
void close_everything_later(QObject* context) {
    QTimer::singleShot(10000, context, [] {
        ADD_FAILURE() << "still running after 10 s";
        for (int i = 0; i < 4; ++i) {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            widget->close();
        }
    });
}

// Polls every 10 ms until `step` says it is done; gives up after about 5 s.
void poll(std::function<bool()> step, int tries = 500) {
    QTimer::singleShot(10, [step = std::move(step), tries] {
        if (step()) {
            return;
        }
        if (tries > 1) {
            poll(step, tries - 1);
        } else {
            ADD_FAILURE() << "the desktop never came to the expected state";
        }
    });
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

TEST(QtDesktop, ShowsWglomphsWindowWithItsMenusRunsAboutAndEndsWithZeroOnClose) {
    use_offscreen_platform();
    QtDesktop desk(argc, argv);
    QObject guard;
    close_everything_later(&guard);

    QString title;
    bool maximized = false;
    bool has_icon = false;
    std::vector<std::string> lines;
    std::uint32_t corner = 0xFFFFFFFF;
    QString about_shown;

    poll([&] {
        QMainWindow* window = shown_main_window();
        if (window == nullptr) {
            return false;
        }
        title = window->windowTitle();
        maximized = window->isMaximized();
        has_icon = !window->windowIcon().isNull();
        for (QAction* popup : window->menuBar()->actions()) {
            for (QAction* item : popup->menu()->actions()) {
                lines.push_back(popup->text().toStdString() + "/" +
                                (item->isSeparator() ? "-" : item->text().toStdString()));
            }
        }
        SurfaceView surface = window_surface(first_window());
        if (surface.pixels != nullptr) {
            corner = surface.pixels[0] & 0xFFFFFF;
        }
        poll([&, window] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return false;
            }
            about_shown = box->text();
            box->button(QMessageBox::Ok)->click();
            QTimer::singleShot(0, window, [window] { window->close(); });
            return true;
        });
        find_action(window, "&About...")->trigger();
        return true;
    });
    EXPECT_EQ(run_program(desk), 0);

    EXPECT_EQ(title.toStdString(), "WGLOMPH v1.0");
    EXPECT_TRUE(maximized);
    EXPECT_TRUE(has_icon);
    std::vector<std::string> expected;
    for (const MenuTemplateItem& row : wglomph_menu.items) {
        expected.push_back(std::string(row.popup) + "/" + (row.text != nullptr ? row.text : "-"));
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(corner, 0x000000u);
    EXPECT_EQ(about_shown.toStdString(), about_text);
    EXPECT_EQ(shown_main_window(), nullptr);
}

TEST(QtDesktop, EscapeAnswersAYesNoBoxWithNo) {
    use_offscreen_platform();
    QtDesktop desk(argc, argv);
    QObject guard;
    close_everything_later(&guard);
    QString text;
    poll([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return false;
        }
        text = qobject_cast<QMessageBox*>(box)->text();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
        return true;
    });
    std::int16_t answer =
        desk.run_message_box({0, "Overwrite?", "WGLOMPH v1.0", MB_YESNO | MB_ICONQUESTION});
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(text.toStdString(), "Overwrite?");
}

TEST(QtDesktop, TheFileDialogShowsTheFilterAndListsNamesWhateverTheirCase) {
    use_offscreen_platform();
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("wglomph_dialog_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const char* name : {"pic.bmp", "SHOT.BMP", "notes.txt"}) {
        std::ofstream(folder / name) << "x";
    }
    QtDesktop desk(argc, argv);
    QObject guard;
    close_everything_later(&guard);

    QString filter_shown;
    QStringList listed;
    QString title;
    poll([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return false;
        }
        auto* view = dialog->findChild<QAbstractItemView*>("listView");
        if (view == nullptr || view->model() == nullptr ||
            dialog->directory().absolutePath() != QString::fromStdString(folder.string())) {
            return false;
        }
        QStringList names;
        QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        if (!names.contains("pic.bmp") || !names.contains("SHOT.BMP")) {
            return false;  // the folder is still being read (or the filter minds case)
        }
        listed = names;
        title = dialog->windowTitle();
        filter_shown = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
        // As the user types the name and presses Open.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("pic.bmp");
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    });
    static const char filter[] = "BMP Files(*.BMP)\0*.BMP\0";
    char name[256] = "";
    std::string dir = folder.string();
    OPENFILENAME record{};
    record.lStructSize = 72;
    record.lpstrFilter = filter;
    record.nFilterIndex = 1;
    record.lpstrFile = name;
    record.nMaxFile = sizeof name;
    record.lpstrInitialDir = dir.c_str();
    record.lpstrTitle = "Select/Enter BMP Input File For Load";
    record.Flags = OFN_HIDEREADONLY;
    FileDialogAnswer answer = desk.run_file_dialog(record);
    fs::remove_all(folder);
    fs::remove_all(std::getenv("XDG_CONFIG_HOME"));

    EXPECT_EQ(title.toStdString(), "Select/Enter BMP Input File For Load");
    EXPECT_EQ(filter_shown.toStdString(), "BMP Files(*.BMP)");
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"SHOT.BMP", "pic.bmp"}));
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.path, (folder / "pic.bmp").string());
}

}  // namespace
