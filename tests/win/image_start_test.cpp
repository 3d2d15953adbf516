// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH started with a file name (the desktop's "Open With") on the
// scripted desktop: the picture it names is shown, a bad one gets the
// loader's boxes, and either way the session looks exactly as if the user had
// chosen that name in File > Open; a name too long for the program's name
// buffer is refused, never cut to another file's name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "image_load.h"
#include "model.h"
#include "scripted_desktop.h"
#include "temp_directory.h"

namespace {

using fixture::Bitmap;
using fixture::Bytes;

// What a session showed and left behind, as far as opening a file goes.
struct Session {
    std::vector<std::string> boxes;  // "caption|text|style", in order
    std::vector<UINT> beeps;
    std::vector<StockCursor> cursors;
    std::vector<SurfaceImage> behind_boxes;
    SurfaceImage surface;
    std::uint16_t shown = 0;
    bool has_palette = false;
    Bytes records;  // image_file_header then image_info
    std::string dialog_name;
    std::string dialog_title;
};

// Runs one fresh instance: with `open_by_menu`, File > Open answering
// `path`; otherwise started with `path` as its command line.
Session run_session(const std::string& path, bool open_by_menu) {
    reset_instance_state();
    ScriptedDesktop desk;
    desk.set_screen({40, 30});
    if (open_by_menu) {
        desk.answer_dialog(path);
        desk.choose(cmd_open);
    }
    Session s;
    desk.call([&] {
        s.surface = desk.surface();
        s.shown = instance_state.image_shown;
        s.has_palette = instance_state.image_palette != 0;
        const auto* header = reinterpret_cast<const std::uint8_t*>(&instance_state.image_file_header);
        const auto* info = reinterpret_cast<const std::uint8_t*>(&instance_state.image_info);
        s.records.assign(header, header + sizeof instance_state.image_file_header);
        s.records.insert(s.records.end(), info, info + sizeof instance_state.image_info);
        s.dialog_name = instance_state.dialog_file_name;
        s.dialog_title = instance_state.file_dialog.lpstrTitle != nullptr
                             ? instance_state.file_dialog.lpstrTitle
                             : "";
    });
    desk.close();
    ModuleStart start;
    if (!open_by_menu) start.command_line = path.c_str();
    EXPECT_EQ(run_program(desk, start), 0);
    EXPECT_TRUE(desk.script_faults().empty());
    for (const BoxRecord& box : desk.boxes()) {
        s.boxes.push_back(box.caption + "|" + box.text + "|" + std::to_string(box.style));
        s.behind_boxes.push_back(box.surface);
    }
    for (const BeepRecord& beep : desk.beeps()) s.beeps.push_back(beep.type);
    for (const CursorRecord& cursor : desk.cursors()) s.cursors.push_back(cursor.cursor);
    return s;
}

std::string exclamation_box(const std::string& path, const char* text) {
    return path + "|" + text + "|" + std::to_string(MB_OK | MB_ICONEXCLAMATION);
}

TEST(OpenedAtStart, ShowsWhatFileOpenWouldHaveShownForTheSameName) {
    const fixture::TempDirectory dir;
    const Bitmap eight = image_fixture::patterned(7, 5, 8, image_fixture::distinct_colours(256, 11),
                                                  [](int c, int r) { return c * 13 + r; });
    const Bitmap four = image_fixture::patterned(9, 4, 4, image_fixture::distinct_colours(16, 12),
                                                 [](int c, int r) { return c + 2 * r; });
    Bytes not_bm = fixture::bitmap_file(eight);
    not_bm[0] = 'X';
    Bytes too_high = fixture::bitmap_file(eight);
    fixture::put_u32(too_high, fixture::offset::biHeight, 601);

    struct Case {
        const char* name;
        Bytes bytes;           // empty: no such file
        const Bitmap* shown;   // the picture that must be on screen, or none
        const char* box_text;  // the one box expected, or none
    };
    const Case cases[] = {
        {"8-bit picture", fixture::bitmap_file(eight), &eight, nullptr},
        {"4-bit picture", fixture::bitmap_file(four), &four, nullptr},
        {"no such file", {}, nullptr, "Problems Were Encountered Opening The File."},
        {"not BM", not_bm, nullptr, "Format is not supported..."},
        {"601 rows", too_high, nullptr, "File is too large to display..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".bmp")).string();
        if (!c.bytes.empty()) {
            ASSERT_TRUE(fixture::write_file(path, c.bytes));
        }

        const Session started = run_session(path, false);
        const Session by_menu = run_session(path, true);

        if (c.shown != nullptr) {
            EXPECT_TRUE(started.boxes.empty());
            EXPECT_EQ(started.shown, 1);
            for (std::int16_t y = 0; y < c.shown->height; ++y) {
                for (std::int16_t x = 0; x < c.shown->width; ++x) {
                    ASSERT_EQ(started.surface.pixel(x, y), image_fixture::shown_colour(*c.shown, x, y))
                        << x << "," << y;
                }
            }
        } else {
            EXPECT_EQ(started.boxes, std::vector<std::string>{exclamation_box(path, c.box_text)});
            EXPECT_EQ(started.beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
            EXPECT_EQ(started.shown, 0);
        }

        EXPECT_EQ(started.boxes, by_menu.boxes);
        EXPECT_EQ(started.beeps, by_menu.beeps);
        EXPECT_EQ(started.cursors, by_menu.cursors);
        ASSERT_EQ(started.behind_boxes.size(), by_menu.behind_boxes.size());
        for (std::size_t i = 0; i < started.behind_boxes.size(); ++i) {
            EXPECT_EQ(started.behind_boxes[i].pixels, by_menu.behind_boxes[i].pixels) << "box " << i;
        }
        EXPECT_EQ(started.surface.pixels, by_menu.surface.pixels);
        EXPECT_EQ(started.shown, by_menu.shown);
        EXPECT_EQ(started.has_palette, by_menu.has_palette);
        EXPECT_EQ(started.records, by_menu.records);
        EXPECT_EQ(started.dialog_name, path);
        EXPECT_EQ(started.dialog_name, by_menu.dialog_name);
        EXPECT_EQ(started.dialog_title, by_menu.dialog_title);
    }
}

TEST(OpenedAtStart, ANameLongerThanTheNameBufferIsRefusedNotShortened) {
    // A picture stands at the name's first 255 characters: cutting the name
    // to fit the 256-byte buffer would show it.
    const fixture::TempDirectory dir;
    const std::string base = dir.path().string() + "/";
    ASSERT_LT(base.size(), 200u);
    const std::string long_name = base + std::string(260 - base.size() - 4, 'p') + ".bmp";
    ASSERT_EQ(long_name.size(), 260u);
    const std::string cut_name = long_name.substr(0, sizeof instance_state.dialog_file_name - 1);
    const Bitmap b = image_fixture::patterned(4, 4, 8, image_fixture::distinct_colours(256, 13),
                                              [](int c, int r) { return c + r; });
    ASSERT_TRUE(fixture::write_file(cut_name, fixture::bitmap_file(b)));
    ASSERT_TRUE(fixture::write_file(long_name, fixture::bitmap_file(b)));

    const Session s = run_session(long_name, false);
    EXPECT_EQ(s.boxes, std::vector<std::string>{
                           exclamation_box(long_name, "Problems Were Encountered Opening The File.")});
    EXPECT_EQ(s.beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
    EXPECT_EQ(s.shown, 0);
    EXPECT_FALSE(s.has_palette);
}

TEST(OpenedAtStart, AWindowThatGotNoDeviceContextOpensNothing) {
    const fixture::TempDirectory dir;
    const std::string path = (dir / "pic.bmp").string();
    ASSERT_TRUE(fixture::write_file(
        path, fixture::bitmap_file(image_fixture::patterned(
                  2, 2, 8, image_fixture::distinct_colours(256), [](int c, int) { return c; }))));
    reset_instance_state();
    ScriptedDesktop desk;
    desk.fail_get_dc();
    ModuleStart start;
    start.command_line = path.c_str();
    EXPECT_EQ(run_program(desk, start), 0);
    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_EQ(desk.boxes()[0].text, "Unable to create device context! ");
    EXPECT_TRUE(desk.beeps().empty());
    EXPECT_EQ(desk.lock_requests(), 0u);
}

}  // namespace
