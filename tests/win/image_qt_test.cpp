// WGLOMPH's File > Open on the real desktop under Qt's offscreen platform:
// the program's own dialog offers "BMP Files(*.BMP)" in the current
// directory and lists .bmp files whatever the case of their extension, and
// the bundled sample, once chosen, is what the window shows, pixel for pixel
// as far as the client area reaches; the sample named at start is shown
// the same way, with no dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include "bitmap_fixture.h"
#include "qt_desktop.h"
#include "temp_directory.h"
#include "wglomph.h"

namespace {

namespace fs = std::filesystem;

int argc = 1;
char program[] = "win_image_qt_tests";
char* argv[] = {program, nullptr};

// Runs `step` every 10 ms until it says it is done, for about 20 s at most.
void poll(std::function<bool()> step, int tries = 2000) {
    QTimer::singleShot(10, [step = std::move(step), tries] {
        if (step()) return;
        if (tries > 1) {
            poll(step, tries - 1);
        } else {
            ADD_FAILURE() << "the desktop never came to the expected state";
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        }
    });
}

QMainWindow* shown_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) return window;
    }
    return nullptr;
}

QAction* find_action(QMainWindow* window, const QString& text) {
    for (QAction* popup : window->menuBar()->actions()) {
        if (popup->menu() == nullptr) continue;
        for (QAction* item : popup->menu()->actions()) {
            if (item->text() == text) return item;
        }
    }
    return nullptr;
}

// An 8-bit bottom-up bitmap decoded by its offsets: 0x00RRGGBB per pixel,
// top row first.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

Decoded decode_8bit(const fixture::Bytes& f) {
    Decoded d;
    EXPECT_EQ(f.at(fixture::offset::biBitCount), 8) << "the sample is expected to be an 8-bit picture";
    d.width = static_cast<int>(fixture::u32_at(f, fixture::offset::biWidth));
    d.height = static_cast<int>(fixture::u32_at(f, fixture::offset::biHeight));
    d.pixels.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            d.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) + static_cast<std::size_t>(x)] =
                fixture::shown_colour(f, x, y);
        }
    }
    return d;
}

// The picture 1:1 at the top-left corner of the grabbed client area, cut
// where the client area ends, and black beyond it.
void expect_shown_1_to_1(const QImage& grabbed, const Decoded& expected) {
    ASSERT_FALSE(grabbed.isNull());
    const int width = std::min(grabbed.width(), expected.width);
    const int height = std::min(grabbed.height(), expected.height);
    std::printf("compared the top-left %d x %d pixels of a %d x %d client area\n", width, height,
                grabbed.width(), grabbed.height());
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want =
                expected.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(expected.width) +
                                static_cast<std::size_t>(x)];
            if ((grabbed.pixel(x, y) & 0xFFFFFF) != want && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex << (grabbed.pixel(x, y) & 0xFFFFFF)
                              << ", the file's " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    if (grabbed.width() > expected.width) {
        EXPECT_EQ(grabbed.pixel(expected.width, 0) & 0xFFFFFF, 0u);
    }
    if (grabbed.height() > expected.height) {
        EXPECT_EQ(grabbed.pixel(0, expected.height) & 0xFFFFFF, 0u);
    }
}

TEST(ImageOnQtDesktop, OpensTheSampleThroughTheProgramsDialogAndShowsItPixelForPixel) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fixture::CurrentDirectory here;
    // A settings folder of this run's own: what a file dialog of another run
    // remembers (its last folder, its history) does not reach this one.
    const fixture::TempDirectory config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    fs::copy_file(GLOMPH_SAMPLE, here.path() / "screenshot.bmp");
    fs::copy_file(GLOMPH_SAMPLE, here.path() / "COPY.BMP");
    fs::copy_file(GLOMPH_SAMPLE, here.path() / "Mixed.Bmp");
    std::ofstream(here.path() / "notes.txt") << "not a picture";
    const fixture::Bytes sample = fixture::read_file(GLOMPH_SAMPLE);
    const Decoded expected = decode_8bit(sample);
    ASSERT_EQ(expected.width, 800);
    ASSERT_EQ(expected.height, 600);

    QtDesktop desk(argc, argv);
    QString title, filter_shown, directory;
    QStringList listed;
    QImage grabbed;
    bool waiting_at_end = true;

    poll([&] {
        QMainWindow* window = shown_main_window();
        if (window == nullptr) return false;
        // Then the Open dialog: look at it, choose the sample.
        poll([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return false;
            auto* view = dialog->findChild<QAbstractItemView*>("listView");
            if (view == nullptr || view->model() == nullptr) return false;
            QStringList names;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                names << view->model()->index(row, 0, root).data().toString();
            }
            if (names.size() < 3) return false;  // the folder is still being read
            listed = names;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            filter_shown = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
            // Typed into the name field, as a user would: selectFile leaves
            // the field alone while it has the focus, which it may get at any
            // moment on a busy machine.
            auto* name_field = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (name_field == nullptr) return false;
            name_field->setText("screenshot.bmp");
            QMetaObject::invokeMethod(dialog, "accept");
            // Then the picture: grab the window once it shows something.
            poll([&] {
                QMainWindow* shown = shown_main_window();
                if (shown == nullptr || QApplication::activeModalWidget() != nullptr || image_shown != 1) {
                    return false;
                }
                grabbed = shown->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
                waiting_at_end = QApplication::overrideCursor() != nullptr;
                shown->close();
                return true;
            });
            return true;
        });
        find_action(window, "&Open...")->trigger();
        return true;
    });
    EXPECT_EQ(run_program(desk), 0);

    // The dialog as the program set it up, listing every .bmp whatever its case.
    EXPECT_EQ(title.toStdString(), "Select/Enter BMP Input File For Load");
    EXPECT_EQ(filter_shown.toStdString(), "BMP Files(*.BMP)");
    EXPECT_EQ(fs::path(directory.toStdString()), fs::canonical(here.path()));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"COPY.BMP", "Mixed.Bmp", "screenshot.bmp"}));

    EXPECT_FALSE(waiting_at_end) << "the hourglass is still shown";
    expect_shown_1_to_1(grabbed, expected);
}

TEST(ImageOnQtDesktop, ShowsTheSampleNamedAtStartWithoutAnyDialogOrBox) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fixture::CurrentDirectory here;
    const fixture::TempDirectory config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string name = (here.path() / "Started With.bmp").string();  // the blank is kept
    fs::copy_file(GLOMPH_SAMPLE, name);
    const Decoded expected = decode_8bit(fixture::read_file(GLOMPH_SAMPLE));

    QtDesktop desk(argc, argv);
    QImage grabbed;
    bool modal_seen = false;
    poll([&] {
        QMainWindow* window = shown_main_window();
        modal_seen = modal_seen || QApplication::activeModalWidget() != nullptr;
        if (window == nullptr || QApplication::activeModalWidget() != nullptr || image_shown != 1) {
            return false;
        }
        grabbed = window->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        window->close();
        return true;
    });
    ModuleStart start;
    start.command_line = name.c_str();
    EXPECT_EQ(run_program(desk, start), 0);
    EXPECT_FALSE(modal_seen) << "a box or dialog was shown";
    expect_shown_1_to_1(grabbed, expected);
}

}  // namespace
