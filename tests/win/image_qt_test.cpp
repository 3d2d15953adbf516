// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's File > Open on the real desktop under Qt's offscreen platform:
// the program's own dialog offers "BMP Files(*.BMP)" in the current
// directory and lists .bmp files whatever the case of their extension, and
// the bundled sample, once chosen, is what the window shows, pixel for pixel
// as far as the client area reaches; the sample named at start is shown
// the same way, with no dialog. Both one picture pixel to one device pixel,
// also on a scaled desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>

#include "bitmap_fixture.h"
#include "model.h"
#include "qt_desktop.h"
#include "qt_fixture.h"
#include "shell.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

int argc = 1;
char program[] = "win_image_qt_tests";
char* argv[] = {program, nullptr};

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
            d.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) +
                     static_cast<std::size_t>(x)] = fixture::shown_colour(f, x, y);
        }
    }
    return d;
}

// The picture 1:1 at the top-left corner of the grabbed client area, cut
// where the client area ends, and black beyond it; the program's client area
// is the device pixels the window shows.
void expect_shown_1_to_1(const QImage& grabbed, ClientSize client, const Decoded& expected) {
    ASSERT_FALSE(grabbed.isNull());
    EXPECT_EQ(client.width, grabbed.width());
    EXPECT_EQ(client.height, grabbed.height());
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
                ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex
                              << (grabbed.pixel(x, y) & 0xFFFFFF) << ", the file's " << want;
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

// What the window shows, grabbed, and the program's client size.
void grab_client(QMainWindow* window, QImage& grabbed, ClientSize& client) {
    grabbed = window->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const SurfaceView surface = window_surface(first_window());
    client = {surface.width, surface.height};
}

// Unscaled and on desktops scaled to 150 % and 200 %, one picture pixel is
// one device pixel.
class ImageOnQtDesktop : public testing::TestWithParam<double> {};

TEST_P(ImageOnQtDesktop, OpensTheSampleThroughTheProgramsDialogAndShowsItPixelForPixel) {
    const qt_fixture::OffscreenDesktop offscreen(GetParam());
    fixture::CurrentDirectory here;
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
    std::vector<std::string> listed;
    QImage grabbed;
    bool waiting_at_end = true;
    ClientSize client{};

    qt_fixture::when([&] {
        QMainWindow* window = qt_fixture::shown_main_window();
        if (window == nullptr) return false;
        // Then the Open dialog: look at it, choose the sample.
        qt_fixture::when([&] {
            QFileDialog* dialog = qt_fixture::open_file_dialog();
            if (dialog == nullptr) return false;
            std::vector<std::string> names = qt_fixture::listed_names(dialog);
            if (names.size() < 3) return false;  // the folder is still being read
            listed = names;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            filter_shown = qt_fixture::filter_shown(dialog);
            qt_fixture::type_name_and_enter(dialog, "screenshot.bmp");
            // Then the picture: grab the window once it shows something.
            qt_fixture::when([&] {
                QMainWindow* shown = qt_fixture::shown_main_window();
                if (shown == nullptr || QApplication::activeModalWidget() != nullptr ||
                    instance_state.image_shown != 1) {
                    return false;
                }
                grab_client(shown, grabbed, client);
                waiting_at_end = QApplication::overrideCursor() != nullptr;
                shown->close();
                return true;
            });
            return true;
        });
        qt_fixture::find_action(window, "&Open...")->trigger();
        return true;
    });
    EXPECT_EQ(run_program(desk), 0);

    // The dialog as the program set it up, listing every .bmp whatever its case.
    EXPECT_EQ(title.toStdString(), "Select/Enter BMP Input File For Load");
    EXPECT_EQ(filter_shown.toStdString(), "BMP Files(*.BMP)");
    EXPECT_EQ(fs::path(directory.toStdString()), fs::canonical(here.path()));
    EXPECT_EQ(listed, (std::vector<std::string>{"COPY.BMP", "Mixed.Bmp", "screenshot.bmp"}));

    EXPECT_FALSE(waiting_at_end) << "the hourglass is still shown";
    expect_shown_1_to_1(grabbed, client, expected);
}

TEST_P(ImageOnQtDesktop, ShowsTheSampleNamedAtStartWithoutAnyDialogOrBox) {
    const qt_fixture::OffscreenDesktop offscreen(GetParam());
    fixture::CurrentDirectory here;
    const std::string name = (here.path() / "Started With.bmp").string();  // the blank is kept
    fs::copy_file(GLOMPH_SAMPLE, name);
    const Decoded expected = decode_8bit(fixture::read_file(GLOMPH_SAMPLE));

    QtDesktop desk(argc, argv);
    QImage grabbed;
    ClientSize client{};
    bool modal_seen = false;
    qt_fixture::when([&] {
        QMainWindow* window = qt_fixture::shown_main_window();
        modal_seen = modal_seen || QApplication::activeModalWidget() != nullptr;
        if (window == nullptr || QApplication::activeModalWidget() != nullptr ||
            instance_state.image_shown != 1) {
            return false;
        }
        grab_client(window, grabbed, client);
        window->close();
        return true;
    });
    ModuleStart start;
    start.command_line = name.c_str();
    EXPECT_EQ(run_program(desk, start), 0);
    EXPECT_FALSE(modal_seen) << "a box or dialog was shown";
    expect_shown_1_to_1(grabbed, client, expected);
}

INSTANTIATE_TEST_SUITE_P(ScaleFactor, ImageOnQtDesktop, testing::Values(1.0, 1.5, 2.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return info.param == 1.0   ? std::string("Unscaled")
                                    : info.param == 1.5 ? std::string("ScaledByHalfAgain")
                                                        : std::string("ScaledTwice");
                         });

}  // namespace
