// SPDX-License-Identifier: GPL-3.0-or-later
// The real desktop under Qt's offscreen platform: WGLOMPH's window with its
// title and menus, the About box, Close ending the program with 0; a Yes/No
// box that Escape answers with No; the file dialog as the program sets it up,
// listing names whatever their case, giving back full clean paths and making
// the chosen folder current, listing what a typed pattern matches, entering
// a typed folder, and refusing a name too long for the program's buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "bitmap_fixture.h"
#include "image_load.h"
#include "model.h"
#include "qt_desktop.h"
#include "qt_file_dialog.h"
#include "qt_fixture.h"
#include "shell.h"
#include "temp_directory.h"

namespace {

// Qt's application object needs argc and argv to stay valid for as long as it lives, so they sit
// at namespace scope, outlive the tests' QtDesktop objects, and are writable rather than const.
int argc = 1;
char program[] = "win_qt_tests";
char* argv[] = {program, nullptr};

using namespace qt_fixture;

// run_program blocks until the window closes, so everything the test does to the window is queued
// beforehand through when(). A callback that returns false is asked again later, and one that
// returns true is finished. The values are copied into locals while the window exists and checked
// after the program has ended.
TEST(QtDesktop, ShowsWglomphsWindowWithItsMenusRunsAboutAndEndsWithZeroOnClose) {
    // Declared before the desktop, so it is in place when QtDesktop is built and is destroyed
    // after it.
    const OffscreenDesktop offscreen;
    QtDesktop desk(argc, argv);

    QString title;
    Qt::WindowFlags flags;
    bool fixed_size = false;
    bool has_icon = false;
    std::vector<std::string> lines;
    // This start value has its top byte set, which a masked pixel never has, so a surface that was
    // never read cannot pass for the expected black.
    std::uint32_t corner = 0xFFFFFFFF;
    QString about_shown;

    when([&] {
        QMainWindow* window = shown_main_window();
        // Created maximized: over the screen's free area, frame and all.
        if (window == nullptr || window->frameGeometry() != window->screen()->availableGeometry()) {
            return false;
        }
        title = window->windowTitle();
        flags = window->windowFlags();
        // Qt has no separate fixed-size property: a window cannot be resized when its minimum and
        // maximum sizes are equal.
        fixed_size = window->minimumSize() == window->maximumSize();
        has_icon = !window->windowIcon().isNull();
        // Flattens the menu bar to one "popup/item" string per entry, with "-" standing for a
        // separator, so that order, texts and separators are all compared at once with the
        // program's menu table.
        for (QAction* popup : window->menuBar()->actions()) {
            for (QAction* item : popup->menu()->actions()) {
                lines.push_back(popup->text().toStdString() + "/" +
                                (item->isSeparator() ? "-" : item->text().toStdString()));
            }
        }
        SurfaceView surface = window_surface(first_window());
        if (surface.pixels != nullptr) {
            // The mask drops the top byte, leaving the 24 colour bits.
            corner = surface.pixels[0] & 0xFFFFFF;
        }
        // Queued before About is triggered, because the trigger does not return until the box has
        // been answered. By then it would be too late to register the callback that answers it.
        when([&, window] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return false;
            }
            about_shown = box->text();
            box->button(QMessageBox::Ok)->click();
            // The close is put off to a later turn of the event loop, so it does not run inside
            // this callback while the box is still finishing. Passing the window as context drops
            // the call if the window is destroyed first.
            QTimer::singleShot(0, window, [window] { window->close(); });
            return true;
        });
        find_action(window, "&About...")->trigger();
        return true;
    });
    EXPECT_EQ(run_program(desk), 0);

    EXPECT_EQ(title.toStdString(), "WGLOMPH v1.0");
    // What the window manager is told matches the style: a minimize button,
    // no maximize button, no sizing.
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(fixed_size);
    EXPECT_TRUE(has_icon);
    std::vector<std::string> expected;
    // A row with a null text is a separator and becomes "-", the same spelling used when the live
    // menus were read.
    for (const MenuTemplateItem& row : wglomph_menu.items) {
        expected.push_back(std::string(row.popup) + "/" + (row.text != nullptr ? row.text : "-"));
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(corner, 0x000000u);
    EXPECT_EQ(about_shown.toStdString(), about_text);
    // Closing must also have taken the window off the screen, not just ended the loop.
    EXPECT_EQ(shown_main_window(), nullptr);
}

TEST(QtDesktop, EscapeAnswersAYesNoBoxWithNo) {
    const OffscreenDesktop offscreen;
    QtDesktop desk(argc, argv);
    QString text;
    // run_message_box blocks until it has an answer, so the key press has to be queued first and
    // delivered from the box's own event loop.
    when([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return false;
        }
        text = qobject_cast<QMessageBox*>(box)->text();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is
        // fine. Sending straight to the box makes the result independent of keyboard focus.
        QApplication::sendEvent(box, &escape);
        return true;
    });
    std::int16_t answer =
        desk.run_message_box({0, "Overwrite?", "WGLOMPH v1.0", MB_YESNO | MB_ICONQUESTION});
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(text.toStdString(), "Overwrite?");
}

// Three callbacks follow one another: the first answers the file dialog, the second waits for the
// picture, paints over it and asks for Maximize, the third waits for the redraw and closes the
// window.
TEST(QtDesktop, AMaximizeRequestFromTheWindowManagerRedrawsThePictureAndKeepsTheSize) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    fixture::Bitmap picture;
    picture.width = 24;
    picture.height = 16;
    picture.colours = {{0, 0, 0}, {200, 40, 10}};
    // All 24 * 16 pixels use palette entry 1, which is (200, 40, 10), or C8, 28, 0A in hex.
    // Whichever pixel is read, the expected colour is therefore 0xC8280A.
    picture.indices.assign(24 * 16, 1);
    ASSERT_TRUE(fixture::write_file((here.path() / "red.bmp").string(), fixture::bitmap_file(picture)));
    constexpr std::uint32_t red = 0xC8280A;
    QtDesktop desk(argc, argv);

    // Reads the top left pixel without a null check, so it may be called only while the main
    // window and its surface exist.
    auto corner = [] { return window_surface(first_window()).pixels[0] & 0xFFFFFF; };
    QRect frame_before, frame_after;
    ClientSize client_before{}, client_after{};
    // Starts as red so that the check for 0 fails unless the black square really reached the
    // surface.
    std::uint32_t scribbled = red;
    when([&] {
        QMainWindow* window = shown_main_window();
        if (window == nullptr) return false;
        when([&] {
            QFileDialog* dialog = open_file_dialog();
            // The listing may arrive after the dialog appears, so wait until the one file in the
            // folder is listed before typing.
            if (dialog == nullptr || qt_fixture::listed_names(dialog).size() != 1) return false;
            type_name_and_enter(dialog, "red.bmp");
            return true;
        });
        when([&, window] {
            // All three must hold before measuring: the program has marked the image as shown, the
            // file dialog is gone, and the red has reached the surface.
            if (instance_state.image_shown != 1 || QApplication::activeModalWidget() != nullptr ||
                corner() != red)
                return false;
            frame_before = window->frameGeometry();
            client_before = {window_surface(first_window()).width,
                             window_surface(first_window()).height};
            // Paint over the picture's corner, then ask for Maximize as a
            // window manager does: only the program's redraw brings it back.
            HDC dc = GetDC(first_window());
            // A RECT excludes its right and bottom edges, so this covers pixels 0 to 3 both ways,
            // including the corner that is read back.
            RECT spot{0, 0, 4, 4};
            FillRect(dc, &spot, GetStockObject(BLACK_BRUSH));
            ReleaseDC(first_window(), dc);
            scribbled = corner();
            window->setWindowState(Qt::WindowMaximized);
            // Red can return only through a redraw, so the geometry is taken after the program has
            // handled the request, not while it is still pending.
            when([&, window] {
                if (corner() != red) return false;
                frame_after = window->frameGeometry();
                client_after = {window_surface(first_window()).width,
                                window_surface(first_window()).height};
                window->close();
                return true;
            });
            return true;
        });
        find_action(window, "&Open...")->trigger();
        return true;
    });
    EXPECT_EQ(run_program(desk), 0);
    EXPECT_EQ(scribbled, 0u);
    EXPECT_EQ(frame_after, frame_before);
    EXPECT_EQ(client_after.width, client_before.width);
    EXPECT_EQ(client_after.height, client_before.height);
}

// ---- The file dialog ---------------------------------------------------------------------

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the file is on disk when the
// function returns. Its content is no bitmap, which does not matter to tests that deal only in
// names.
void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// Runs the program's dialog, set up as the program sets it up for `purpose`,
// with `user` acting on it from the event loop; gives the dialog's answer.
FileDialogAnswer run_program_dialog(QtDesktop& desk, FileDialogPurpose purpose,
                                    std::function<bool(QFileDialog*)> user) {
    // Queued before the dialog starts, since run_file_dialog blocks. `user` is called again for as
    // long as it returns false, so it can wait for a listing or work in several steps, and it must
    // cope with being entered more than once.
    when([user = std::move(user)] {
        QFileDialog* dialog = open_file_dialog();
        if (dialog == nullptr || !user(dialog)) return false;
        // Then the dialog must close (or be closed once the wait is over).
        when([] { return open_file_dialog() == nullptr; });
        return true;
    });
    // Fills instance_state.file_dialog, the record handed to the dialog on the next line, so it
    // has to come first on every run.
    setup_file_dialog(0, purpose);
    return desk.run_file_dialog(instance_state.file_dialog);
}

// True once the dialog shows `folder` and lists what it holds.
bool showing(QFileDialog* dialog, const fs::path& folder, std::size_t entries) {
    // The paths are compared as text, so callers pass a canonical folder; a symbolic link in the
    // scratch path would otherwise never match. `entries` counts what is listed after filtering,
    // folders included.
    return fs::path(dialog->directory().absolutePath().toStdString()) == folder &&
           qt_fixture::listed_names(dialog).size() == entries;
}

TEST(QtDesktopFileDialog, ShowsTheProgramsSetUpAndListsNamesWhateverTheirCase) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    for (const char* name : {"pic.bmp", "SHOT.BMP", "notes.txt"}) touch(here.path() / name);
    QtDesktop desk(argc, argv);

    for (FileDialogPurpose purpose : {FileDialogPurpose::load, FileDialogPurpose::save}) {
        SCOPED_TRACE(purpose == FileDialogPurpose::load ? "load" : "save");
        QString title, filter, name, button;
        std::vector<std::string> listed;
        FileDialogAnswer answer = run_program_dialog(desk, purpose, [&](QFileDialog* dialog) {
            // Three files exist but two are expected: notes.txt does not match *.BMP, while
            // pic.bmp and SHOT.BMP both do.
            if (!showing(dialog, fs::canonical(here.path()), 2)) return false;
            listed = qt_fixture::listed_names(dialog);
            title = dialog->windowTitle();
            filter = qt_fixture::filter_shown(dialog);
            name = qt_fixture::name_field(dialog);
            button = qt_fixture::accept_button_text(dialog);
            type_name_and_enter(dialog, "pic.bmp");
            return true;
        });
        EXPECT_EQ(title.toStdString(), purpose == FileDialogPurpose::load
                                           ? "Select/Enter BMP Input File For Load"
                                           : "Select/Enter BMP Output File For Save");
        EXPECT_EQ(filter.toStdString(), "BMP Files(*.BMP)");
        EXPECT_EQ(name.toStdString(), purpose == FileDialogPurpose::load ? "" : "temp.bmp");
        EXPECT_EQ(button.toStdString(), "OK");
        // The expected names are in byte order, where capital S (0x53) comes before small p
        // (0x70).
        EXPECT_EQ(listed, (std::vector<std::string>{"SHOT.BMP", "pic.bmp"}));
        EXPECT_TRUE(answer.confirmed);
        EXPECT_EQ(answer.path, (fs::canonical(here.path()) / "pic.bmp").string());
    }
}

TEST(QtDesktopFileDialog, GivesAFullCleanPathAndMakesItsFolderCurrent) {
    // `typed` is taken relative to "start". For example "../v1.2/../start/./chart" goes up to the
    // scratch folder, into v1.2, back out, into start, and ends as start/chart, with no extension
    // added. `current_after` is also below the scratch folder, and an empty one means the scratch
    // folder itself.
    struct Case {
        const char* typed;
        const char* answer;  // below the scratch folder
        const char* current_after;
    };
    // The dialog starts in "start"; "v1.2" is a dotted folder name.
    const Case cases[] = {
        {"../up.bmp", "up.bmp", ""},
        {"./again.bmp", "start/again.bmp", "start"},
        {"../v1.2/../start/./chart", "start/chart", "start"},
        {"../v1.2/chart.bmp", "v1.2/chart.bmp", "v1.2"},
        {"new.bmp", "start/new.bmp", "start"},
    };
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory scratch;
    const fs::path top = fs::canonical(scratch.path());
    fs::create_directories(top / "start");
    fs::create_directories(top / "v1.2");
    QtDesktop desk(argc, argv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous case may have left another folder current, so each one begins from "start"
        // again.
        fs::current_path(top / "start");
        FileDialogAnswer answer =
            run_program_dialog(desk, FileDialogPurpose::save, [&](QFileDialog* dialog) {
                // Zero entries is right for every case: the dialog only returns a path and creates
                // no file, so "start" stays empty.
                if (!showing(dialog, top / "start", 0)) return false;
                type_name_and_enter(dialog, c.typed);
                return true;
            });
        EXPECT_TRUE(answer.confirmed);
        EXPECT_EQ(answer.path, (top / c.answer).string());
        // The empty case is handled apart because joining an empty path adds a trailing slash, and
        // the result would not compare equal to the plain folder.
        EXPECT_EQ(fs::current_path(), c.current_after[0] != '\0' ? top / c.current_after : top);
    }
}

TEST(QtDesktopFileDialog, TheCurrentFolderStaysWhenTheRecordAsksSo) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    const fs::path top = fs::canonical(here.path());
    fs::create_directories(top / "sub");
    QtDesktop desk(argc, argv);
    // Does not go through run_program_dialog, because the flag has to be added between the set-up
    // and the run.
    when([] {
        QFileDialog* dialog = open_file_dialog();
        if (dialog == nullptr) return false;
        type_name_and_enter(dialog, "sub/pic.bmp");
        return true;
    });
    setup_file_dialog(0, FileDialogPurpose::load);
    // Or-ed in so that the flags from the set-up stay as they are.
    instance_state.file_dialog.Flags |= OFN_NOCHANGEDIR;
    FileDialogAnswer answer = desk.run_file_dialog(instance_state.file_dialog);
    // sub/pic.bmp is never created, so this also expects the load dialog to hand back the path of
    // a file that does not exist.
    EXPECT_EQ(answer.path, (top / "sub" / "pic.bmp").string());
    EXPECT_EQ(fs::current_path(), top);
}

TEST(QtDesktopFileDialog, APatternTypedAsTheNameListsTheFilesThatMatch) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    const fs::path top = fs::canonical(here.path());
    for (const char* name : {"pic.bmp", "PIC.bmw", "small.BMW", "notes.txt"}) touch(top / name);
    QtDesktop desk(argc, argv);
    std::vector<std::string> listed;
    QString filter, name;
    // Splits the callback into two visits: the first types the pattern and returns false, later
    // ones wait for the new listing and pick a file from it.
    bool typed = false;
    FileDialogAnswer answer =
        run_program_dialog(desk, FileDialogPurpose::load, [&](QFileDialog* dialog) {
            if (!typed) {
                // Under the program's own *.BMP filter only pic.bmp is listed, hence one entry.
                if (!showing(dialog, top, 1)) return false;
                type_name_and_enter(dialog, "*.bmw");
                typed = true;
                return false;
            }
            std::vector<std::string> names = qt_fixture::listed_names(dialog);
            // The listing may change in steps, so wait for two names with the old pic.bmp gone
            // before recording it.
            if (names.size() != 2 || names[0] == "pic.bmp" || names[1] == "pic.bmp") return false;
            listed = names;
            filter = qt_fixture::filter_shown(dialog);
            name = qt_fixture::name_field(dialog);
            type_name_and_enter(dialog, "small.BMW");
            return true;
        });
    EXPECT_EQ(listed, (std::vector<std::string>{"PIC.bmw", "small.BMW"}));
    EXPECT_EQ(name.toStdString(), "*.bmw");
    // The typed pattern changes what is listed but not the filter text on show.
    EXPECT_EQ(filter.toStdString(), "BMP Files(*.BMP)");
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.path, (top / "small.BMW").string());
}

TEST(QtDesktopFileDialog, AFolderTypedAsTheNameIsEnteredAndOneEscapeCloses) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    const fs::path top = fs::canonical(here.path());
    fs::create_directories(top / "pictures");
    touch(top / "pictures" / "a.bmp");
    touch(top / "pictures" / "b.txt");
    QtDesktop desk(argc, argv);
    QString filter, name;
    bool typed = false;
    bool closed_by_one_escape = false;
    FileDialogAnswer answer =
        run_program_dialog(desk, FileDialogPurpose::load, [&](QFileDialog* dialog) {
            if (!typed) {
                if (!showing(dialog, top, 1)) return false;  // "pictures" itself
                type_name_and_enter(dialog, "pictures");
                typed = true;
                return false;
            }
            // One entry again, though the folder holds two files: b.txt is filtered out. The
            // folder check tells this state from the first one, which also had one entry.
            if (!showing(dialog, top / "pictures", 1)) return false;
            filter = qt_fixture::filter_shown(dialog);
            name = qt_fixture::name_field(dialog);
            press_escape();
            // Recorded before the loop below, which rejects whatever dialog is still open so that
            // the run ends even when one Escape was not enough.
            closed_by_one_escape = !dialog->isVisible();
            while (QFileDialog* still = open_file_dialog()) still->reject();
            return true;
        });
    EXPECT_EQ(name.toStdString(), "");
    EXPECT_EQ(filter.toStdString(), "BMP Files(*.BMP)");
    EXPECT_TRUE(closed_by_one_escape);
    EXPECT_FALSE(answer.confirmed);
}

TEST(QtDesktopFileDialog, ANameTooLongForTheProgramsBufferIsRefusedAndTheDialogStaysOpen) {
    const OffscreenDesktop offscreen;
    const fixture::CurrentDirectory here;
    const fs::path top = fs::canonical(here.path());
    // Keeps the unsigned subtraction below from wrapping round.
    ASSERT_LT(top.string().size(), 200u);
    // The whole path takes 256 bytes or more, one more than the buffer holds
    // with its ending zero.
    const std::string long_name = std::string(255 - top.string().size(), 'n') + ".bmp";
    ASSERT_GE((top / long_name).string().size(), 256u);
    QtDesktop desk(argc, argv);
    QString box_text;
    bool open_after_box = false;
    int step = 0;
    FileDialogAnswer answer =
        run_program_dialog(desk, FileDialogPurpose::save, [&](QFileDialog* dialog) {
            if (step == 0) {
                // Set before Enter is sent, because the refusal box runs an event loop inside that
                // call. Should this callback be entered again meanwhile, it finds step 1 and types
                // nothing.
                step = 1;
                // The box runs inside Enter; answer it from the event loop.
                when([&] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box == nullptr) return false;
                    box_text = box->text();
                    box->button(QMessageBox::Ok)->click();
                    return true;
                });
                type_name_and_enter(dialog, QString::fromStdString(long_name));
                // Read between the two names: after the refusal, and before the short name closes
                // the dialog for good.
                open_after_box = dialog->isVisible();
                type_name_and_enter(dialog, "short.bmp");
            }
            return true;
        });
    EXPECT_EQ(box_text.toStdString(), name_too_long_text);
    EXPECT_TRUE(open_after_box);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.path, (top / "short.bmp").string());
}

}  // namespace
