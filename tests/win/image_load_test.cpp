// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's File > Open, load_bitmap and show_image on the scripted desktop:
// the dialog records for both purposes, the picture on the client surface
// pixel by pixel, the palette and the 8-bit records after a load, each row
// of the failure table with its beep, box, cursor and what stays shown, and
// hostile files that must show zeros rather than the previous picture, and
// a picture read through a FIFO as through the file by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fifo_writer.h"
#include "image_fixture.h"
#include "image_load.h"
#include "model.h"
#include "scripted_desktop.h"
#include "temp_directory.h"

using namespace glomph;

namespace {

using fixture::Bitmap;
using fixture::Bytes;
using image_fixture::rgb;
using image_fixture::shown_colour;

constexpr std::uint32_t black = 0x000000;
const std::vector<RgbTriple> white_then_black{{255, 255, 255}, {0, 0, 0}};

// Every test runs its sessions as a fresh instance, in a directory of its own.
class Load : public testing::Test {
protected:
    void SetUp() override { reset_instance_state(); }

    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(fixture::write_file(path, bytes)) << path;
        return path;
    }
    std::string file(const std::string& name, const Bitmap& bitmap) {
        return file(name, fixture::bitmap_file(bitmap));
    }

    // File > Open, the dialog answering with `path`.
    static void open(ScriptedDesktop& desk, const std::string& path) {
        desk.answer_dialog(path);
        desk.choose(cmd_open);
    }

    // Runs the session to its end; the window is closed last, so the model
    // still shows the state the steps looked at.
    static void run(ScriptedDesktop& desk) {
        desk.close();
        EXPECT_EQ(run_program(desk), 0);
        EXPECT_TRUE(desk.script_faults().empty());
        EXPECT_FALSE(desk.script_ran_out());
    }

    fixture::TempDirectory dir;
};

// The picture's pixels on the surface, and black to its right and below.
void expect_shown(const SurfaceImage& surface, const Bitmap& b) {
    ASSERT_GE(surface.width, b.width + 1);
    ASSERT_GE(surface.height, b.height + 1);
    for (std::int16_t y = 0; y <= b.height; ++y) {
        for (std::int16_t x = 0; x <= b.width; ++x) {
            const std::uint32_t expected = x < b.width && y < b.height ? shown_colour(b, x, y) : black;
            ASSERT_EQ(surface.pixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

bool all_black(const SurfaceImage& surface) {
    return surface.width > 0 && std::all_of(surface.pixels.begin(), surface.pixels.end(),
                                            [](std::uint32_t p) { return p == black; });
}

// A packed field as a value, so the check does not bind a reference to it.
template <typename T>
T field(T value) {
    return value;
}

// The first bytes of image_block, read while the program waits.
std::vector<std::uint8_t> block_bytes(std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(instance_state.image_block));
    std::vector<std::uint8_t> bytes;
    if (p != nullptr) bytes.assign(p, p + count);
    GlobalUnlock(instance_state.image_block);
    return bytes;
}

// ---- The file dialog ----------------------------------------------------------------------

void expect_common_dialog_fields(const DialogRecord& d, HWND owner) {
    EXPECT_EQ(d.lStructSize, 72u);
    EXPECT_EQ(d.owner, owner);
    EXPECT_EQ(d.filter, (std::vector<std::string>{"BMP Files(*.BMP)", "*.BMP"}));
    EXPECT_EQ(d.filter_index, 1u);
    EXPECT_EQ(d.max_file, 256u);
    EXPECT_TRUE(d.has_custom_filter);
    EXPECT_EQ(d.max_custom_filter, 40u);
    EXPECT_EQ(d.initial_dir, "");
    EXPECT_EQ(d.flags, OFN_HIDEREADONLY);
    EXPECT_FALSE(d.has_hook);
    EXPECT_FALSE(d.has_file_title);
    EXPECT_FALSE(d.has_default_extension);
}

TEST_F(Load, TheOpenDialogStartsEmptyInTheCurrentDirectoryEveryTime) {
    ScriptedDesktop desk;
    const std::string missing = (dir / "first-choice.bmp").string();
    open(desk, missing);  // a name that does not exist: only its box follows
    desk.cancel_dialog();
    desk.choose(cmd_open);
    HWND window = 0;
    desk.call([&] { window = first_window(); });
    run(desk);

    ASSERT_EQ(desk.dialogs().size(), 2u);
    for (const DialogRecord& d : desk.dialogs()) {
        SCOPED_TRACE(d.order);
        EXPECT_EQ(d.title, "Select/Enter BMP Input File For Load");
        EXPECT_EQ(d.initial_file, "");
        expect_common_dialog_fields(d, window);
        EXPECT_FALSE(d.owner_enabled);
    }
    // The custom filter is the same buffer every time.
    EXPECT_EQ(instance_state.file_dialog.lpstrCustomFilter, instance_state.custom_filter);
}

TEST_F(Load, SetUpForSavingPresetsTempBmpAndDiffersOnlyInTitleAndName) {
    // The save set-up is shown by the reduce command; its record is checked here.
    std::strcpy(instance_state.dialog_file_name, "C:\\OLD\\NAME.BMP");
    instance_state.file_dialog.nFileOffset = 7;  // written by an earlier dialog: kept
    setup_file_dialog(0x1234, FileDialogPurpose::save);
    EXPECT_STREQ(instance_state.file_dialog.lpstrTitle, "Select/Enter BMP Output File For Save");
    EXPECT_STREQ(instance_state.dialog_file_name, "temp.bmp");
    EXPECT_TRUE(std::all_of(instance_state.dialog_file_name + 9, instance_state.dialog_file_name + 256,
                            [](char c) { return c == 0; }));
    EXPECT_EQ(instance_state.file_dialog.nFileOffset, 7);

    setup_file_dialog(0x1234, FileDialogPurpose::load);
    EXPECT_STREQ(instance_state.file_dialog.lpstrTitle, "Select/Enter BMP Input File For Load");
    EXPECT_TRUE(std::all_of(instance_state.dialog_file_name, instance_state.dialog_file_name + 256,
                            [](char c) { return c == 0; }));

    for (FileDialogPurpose purpose : {FileDialogPurpose::load, FileDialogPurpose::save}) {
        setup_file_dialog(0x1234, purpose);
        EXPECT_EQ(instance_state.file_dialog.lStructSize, 72u);
        EXPECT_EQ(instance_state.file_dialog.hwndOwner, 0x1234);
        // Description, pattern, each ended by a zero, and a zero that ends the list.
        EXPECT_EQ(std::memcmp(instance_state.file_dialog.lpstrFilter, "BMP Files(*.BMP)\0*.BMP\0", 24),
                  0);
        EXPECT_EQ(instance_state.file_dialog.lpstrCustomFilter, instance_state.custom_filter);
        EXPECT_EQ(instance_state.file_dialog.nMaxCustFilter, 40u);
        EXPECT_EQ(instance_state.file_dialog.nFilterIndex, 1u);
        EXPECT_EQ(instance_state.file_dialog.lpstrFile, instance_state.dialog_file_name);
        EXPECT_EQ(instance_state.file_dialog.nMaxFile, 256u);
        EXPECT_STREQ(instance_state.file_dialog.lpstrInitialDir, "");
        EXPECT_EQ(instance_state.file_dialog.Flags, OFN_HIDEREADONLY);
        EXPECT_EQ(instance_state.file_dialog.lpfnHook, nullptr);
        EXPECT_EQ(instance_state.file_dialog.hInstance, 0);
        EXPECT_EQ(instance_state.file_dialog.lpstrFileTitle, nullptr);
        EXPECT_EQ(instance_state.file_dialog.lpstrDefExt, nullptr);
        EXPECT_EQ(instance_state.file_dialog.lpTemplateName, nullptr);
    }
}

TEST_F(Load, CancellingTheDialogChangesNothing) {
    const Bitmap b = image_fixture::patterned(4, 3, 8, image_fixture::distinct_colours(256),
                                              [](int c, int r) { return c + 4 * r; });
    ScriptedDesktop desk;
    open(desk, file("pic.bmp", b));
    SurfaceImage before, after;
    HPALETTE palette_before = 0;
    desk.call([&] { before = desk.surface(), palette_before = instance_state.image_palette; });
    desk.cancel_dialog();
    desk.choose(cmd_open);
    desk.call([&] {
        after = desk.surface();
        EXPECT_EQ(instance_state.image_shown, 1);
        EXPECT_EQ(instance_state.image_palette, palette_before);
        EXPECT_EQ(live_objects().palettes, 1);
    });
    run(desk);
    EXPECT_EQ(after.pixels, before.pixels);
    expect_shown(after, b);
    EXPECT_TRUE(desk.boxes().empty());
    EXPECT_TRUE(desk.beeps().empty());
}

// ---- The picture on the surface ---------------------------------------------------------------

TEST_F(Load, ShowsEachDepthUprightInTheFilesColoursAtTheTopLeftCorner) {
    struct Case {
        const char* name;
        Bitmap bitmap;
    };
    const Case cases[] = {
        {"8 bits, 3 x 2", image_fixture::patterned(3, 2, 8, image_fixture::distinct_colours(256, 1),
                                                   [](int c, int r) { return 10 * r + c; })},
        {"8 bits, 9 x 5, stride 12",
         image_fixture::patterned(9, 5, 8, image_fixture::distinct_colours(256, 2),
                                  [](int c, int r) { return c * 29 + r * 7; })},
        {"4 bits, 3 x 3", image_fixture::patterned(3, 3, 4, image_fixture::distinct_colours(16, 3),
                                                   [](int c, int r) { return 5 * r + c; })},
        {"4 bits, 17 x 4", image_fixture::patterned(17, 4, 4, image_fixture::distinct_colours(16, 4),
                                                    [](int c, int r) { return c + r * 3; })},
        {"1 bit, 10 x 4, white then black",
         image_fixture::patterned(10, 4, 1, white_then_black,
                                  [](int c, int r) { return (c + r) % 3 == 0; })},
        {"1 bit, 1 x 5",
         image_fixture::patterned(1, 5, 1, white_then_black, [](int, int r) { return r % 2; })},
        {"1 bit, 33 x 2", image_fixture::patterned(33, 2, 1, image_fixture::distinct_colours(2, 5),
                                                   [](int c, int r) { return c / 3 + r; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_instance_state();
        ScriptedDesktop desk;
        desk.set_screen({64, 48});
        open(desk, file("pic.bmp", c.bitmap));
        SurfaceImage shown;
        desk.call([&] { shown = desk.surface(); });
        run(desk);
        EXPECT_TRUE(desk.boxes().empty());
        expect_shown(shown, c.bitmap);
    }
}

using fixture::FifoWriter;

// Each picture is small enough for the FIFO's buffer, so a writer whose
// reader never came still finishes.
TEST_F(Load, APictureThroughAFifoShowsAsTheFileByName) {
    Bitmap over_table = image_fixture::patterned(9, 5, 8, image_fixture::distinct_colours(256, 7),
                                                 [](int c, int r) { return c * 31 + r * 5; });
    over_table.off_bits = 54 + 4 * 16;  // the first rows lie in the colour table the header read took
    const struct {
        const char* name;
        Bitmap bitmap;
    } cases[] = {
        {"8 bits, 9 x 5", image_fixture::patterned(9, 5, 8, image_fixture::distinct_colours(256, 2),
                                                   [](int c, int r) { return c * 29 + r * 7; })},
        {"8 bits, rows over the colour table", over_table},
        {"8 bits, rows after a gap",
         [] {
             Bitmap b = image_fixture::patterned(6, 4, 8, image_fixture::distinct_colours(256, 8),
                                                 [](int c, int r) { return c + 6 * r; });
             b.off_bits = 1078 + 300;
             return b;
         }()},
        {"4 bits, 17 x 4", image_fixture::patterned(17, 4, 4, image_fixture::distinct_colours(16, 4),
                                                    [](int c, int r) { return c + r * 3; })},
        {"1 bit, 33 x 2", image_fixture::patterned(33, 2, 1, image_fixture::distinct_colours(2, 5),
                                                   [](int c, int r) { return c / 3 + r; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_instance_state();
        const Bytes bytes = fixture::bitmap_file(c.bitmap);
        const std::size_t block_used = fixture::stride_of(static_cast<std::size_t>(c.bitmap.width)) *
                                       static_cast<std::size_t>(c.bitmap.height);
        const std::string fifo = (dir / "fifo.bmp").string();
        std::filesystem::remove(fifo);
        FifoWriter writer(fifo, bytes);

        ScriptedDesktop desk;
        desk.set_screen({40, 8});
        SurfaceImage by_name, through_fifo;
        std::vector<std::uint8_t> block_by_name, block_through_fifo;
        open(desk, file("pic.bmp", bytes));
        desk.call([&] { by_name = desk.surface(), block_by_name = block_bytes(block_used); });
        open(desk, fifo);
        desk.call([&] { through_fifo = desk.surface(), block_through_fifo = block_bytes(block_used); });
        run(desk);

        EXPECT_TRUE(desk.boxes().empty());
        EXPECT_FALSE(all_black(by_name));
        EXPECT_EQ(through_fifo.pixels, by_name.pixels);
        EXPECT_EQ(block_through_fifo, block_by_name);
    }
}

TEST_F(Load, ATwoColourFileWithWhiteThenBlackShowsSetBitsBlack) {
    // 8 pixels: set, clear, set, set, clear, clear, clear, set; pixel data at 62.
    Bitmap b = image_fixture::patterned(8, 1, 1, white_then_black,
                                        [](int c, int) { return 0xB1 >> (7 - c) & 1; });
    const Bytes bytes = fixture::bitmap_file(b);
    ASSERT_EQ(bytes[10], 62);
    ASSERT_EQ(bytes[62], 0xB1);
    ScriptedDesktop desk;
    desk.set_screen({16, 4});
    open(desk, file("mono.bmp", bytes));
    SurfaceImage shown;
    desk.call([&] { shown = desk.surface(); });
    run(desk);
    const std::uint32_t w = 0xFFFFFF;
    const std::uint32_t k = 0x000000;
    const std::uint32_t expected[8] = {k, w, k, k, w, w, w, k};
    for (std::int16_t x = 0; x < 8; ++x) EXPECT_EQ(shown.pixel(x, 0), expected[x]) << x;
}

TEST_F(Load, The800By600PictureOfEveryDepthIsShownWhole) {
    for (std::uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        reset_instance_state();
        const Bitmap b =
            image_fixture::patterned(800, 600, bits, image_fixture::distinct_colours(1u << bits, 6),
                                     [](int c, int r) { return c * 3 + (r >> 2) + (c >> 5); });
        ScriptedDesktop desk;  // a 1024 x 720 client area
        open(desk, file("big.bmp", b));
        SurfaceImage shown;
        desk.call([&] { shown = desk.surface(); });
        run(desk);
        EXPECT_TRUE(desk.boxes().empty());
        expect_shown(shown, b);
    }
}

TEST_F(Load, APictureLargerThanTheClientAreaIsCutAtTheRightAndBottom) {
    const Bitmap b = image_fixture::patterned(8, 6, 8, image_fixture::distinct_colours(256, 7),
                                              [](int c, int r) { return c + 8 * r; });
    ScriptedDesktop desk;
    desk.set_screen({5, 4});
    open(desk, file("pic.bmp", b));
    SurfaceImage shown;
    desk.call([&] { shown = desk.surface(); });
    run(desk);
    ASSERT_EQ(shown.width, 5);
    ASSERT_EQ(shown.height, 4);
    for (std::int16_t y = 0; y < 4; ++y) {
        for (std::int16_t x = 0; x < 5; ++x)
            EXPECT_EQ(shown.pixel(x, y), shown_colour(b, x, y)) << x << "," << y;
    }
}

TEST_F(Load, PaintRequestsAndMaximizeDrawThePictureAgain) {
    const Bitmap b = image_fixture::patterned(6, 4, 4, image_fixture::distinct_colours(16, 8),
                                              [](int c, int r) { return c + r; });
    ScriptedDesktop desk;
    desk.set_screen({20, 10});
    open(desk, file("pic.bmp", b));
    std::uint32_t locks_before = 0, locks_after = 0;
    SurfaceImage after_expose, after_maximize;
    desk.expose({0, 0, 20, 10});  // erased black by the paint, then drawn again
    desk.call([&] { after_expose = desk.surface(); });
    desk.call([&] { locks_before = desk.lock_requests(); });
    desk.maximize();
    desk.call([&] {
        locks_after = desk.lock_requests();
        after_maximize = desk.surface();
        // Drawing puts back the palette that was selected before.
        EXPECT_EQ(selected_palette(instance_state.window_dc), instance_state.previous_palette);
        EXPECT_NE(selected_palette(instance_state.window_dc), instance_state.image_palette);
    });
    run(desk);
    expect_shown(after_expose, b);
    expect_shown(after_maximize, b);
    EXPECT_EQ(locks_after, locks_before + 1);  // the Maximize request drew once
    EXPECT_EQ(desk.window_states(), std::vector<ShowState>{ShowState::maximized});
}

// ---- The palette and the records after a load ---------------------------------------------

TEST_F(Load, ThePaletteTakesTheBitCountsColoursAndBlackBeyond) {
    for (std::uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        reset_instance_state();
        Bitmap b = image_fixture::patterned(4, 2, bits, image_fixture::distinct_colours(256, 9),
                                            [](int c, int) { return c; });
        b.clr_used = 3;  // plays no part
        ScriptedDesktop desk;
        open(desk, file("pic.bmp", b));
        LOGPALETTE entries{};
        desk.call([&] {
            EXPECT_EQ(live_objects().palettes, 1);
            EXPECT_TRUE(palette_entries(instance_state.image_palette, entries));
        });
        run(desk);
        EXPECT_EQ(entries.palNumEntries, 256);
        const std::size_t n = std::size_t{1} << bits;
        for (std::size_t i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = entries.palPalEntry[i];
            const RgbTriple expected = i < n ? b.colours[i] : RgbTriple{0, 0, 0};
            ASSERT_EQ((RgbTriple{e.peRed, e.peGreen, e.peBlue}), expected) << i;
            ASSERT_EQ(e.peFlags, 0) << i;
        }
    }
}

TEST_F(Load, AfterAnEightBitLoadTheRecordsAreTheFilesFirst1078Bytes) {
    Bitmap b = image_fixture::patterned(5, 3, 8, image_fixture::distinct_colours(256, 10),
                                        [](int c, int r) { return c * r; });
    b.clr_used = 17;
    b.clr_important = 5;
    const Bytes bytes = fixture::bitmap_file(b);
    ScriptedDesktop desk;
    open(desk, file("pic.bmp", bytes));
    run(desk);
    EXPECT_EQ(std::memcmp(&instance_state.image_file_header, bytes.data(), 14), 0);
    EXPECT_EQ(std::memcmp(&instance_state.image_info, bytes.data() + 14, 1064), 0);
    EXPECT_EQ(instance_state.image_width, 5);
    EXPECT_EQ(instance_state.image_height, 3);
}

TEST_F(Load, AfterAOneOrFourBitLoadTheInfoDescribesTheEightBitBlock) {
    for (std::uint16_t bits : {1, 4}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        reset_instance_state();
        Bitmap b = image_fixture::patterned(7, 3, bits, image_fixture::distinct_colours(1u << bits, 11),
                                            [](int c, int r) { return c + r; });
        b.clr_used = 2;
        b.clr_important = 2;
        const Bytes bytes = fixture::bitmap_file(b);
        ScriptedDesktop desk;
        open(desk, file("pic.bmp", bytes));
        std::vector<std::uint8_t> block;
        desk.call([&] { block = block_bytes(3 * 8); });
        run(desk);

        // Copied out: the records are packed.
        const BITMAPINFOHEADER h = instance_state.image_info.bmiHeader;
        const std::uint32_t off_bits = instance_state.image_file_header.bfOffBits;
        EXPECT_EQ(field(h.biSize), 40u);
        EXPECT_EQ(field(h.biBitCount), 8);
        EXPECT_EQ(field(h.biSizeImage), 8u * 3);
        EXPECT_EQ(field(h.biClrUsed), 256u);
        EXPECT_EQ(field(h.biClrImportant), 0u);
        // The file's own: size, planes, compression, resolution, the file header.
        EXPECT_EQ(field(h.biWidth), 7);
        EXPECT_EQ(field(h.biHeight), 3);
        EXPECT_EQ(field(h.biPlanes), 1);
        EXPECT_EQ(field(h.biCompression), 0u);
        EXPECT_EQ(field(h.biXPelsPerMeter), 2835);
        EXPECT_EQ(field(h.biYPelsPerMeter), 2834);
        EXPECT_EQ(std::memcmp(&instance_state.image_file_header, bytes.data(), 14), 0);
        EXPECT_EQ(off_bits, 54u + 4 * b.colours.size());
        // The colour table is the 1024 bytes as read, pixel data included.
        EXPECT_EQ(std::memcmp(instance_state.image_info.bmiColors, bytes.data() + 54,
                              std::min<std::size_t>(1024, bytes.size() - 54)),
                  0);

        // The block holds the stored rows as 8-bit indices at stride 8.
        ASSERT_EQ(block.size(), 24u);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 7; ++c)
                EXPECT_EQ(block[r * 8 + c], b.indices[r * 7 + c]) << c << "," << r;
        }
    }
}

TEST_F(Load, ASecondPictureClearsTheFirstAndReplacesItsPalette) {
    const Bitmap first = image_fixture::patterned(9, 7, 8, image_fixture::distinct_colours(256, 12),
                                                  [](int c, int r) { return c + r * 9; });
    const Bitmap second = image_fixture::patterned(3, 2, 4, image_fixture::distinct_colours(16, 13),
                                                   [](int c, int r) { return c + r; });
    ScriptedDesktop desk;
    desk.set_screen({16, 12});
    open(desk, file("first.bmp", first));
    HPALETTE first_palette = 0;
    desk.call([&] { first_palette = instance_state.image_palette; });
    open(desk, file("second.bmp", second));
    SurfaceImage shown;
    LOGPALETTE entries{};
    desk.call([&] {
        shown = desk.surface();
        EXPECT_EQ(live_objects().palettes, 1);  // the first one was deleted
        EXPECT_TRUE(palette_entries(instance_state.image_palette, entries));
    });
    run(desk);
    expect_shown(shown, second);  // black where the first picture was
    EXPECT_NE(first_palette, 0);
    EXPECT_EQ(rgb({entries.palPalEntry[5].peRed, entries.palPalEntry[5].peGreen,
                   entries.palPalEntry[5].peBlue}),
              rgb(second.colours[5]));
    EXPECT_EQ(
        entries.palPalEntry[16].peRed + entries.palPalEntry[16].peGreen + entries.palPalEntry[16].peBlue,
        0);
}

// ---- The load sequence ----------------------------------------------------------------------

TEST_F(Load, ASuccessfulLoadShowsTheHourglassUntilThePictureIsDrawnAndLeavesNothingLocked) {
    const Bitmap b =
        image_fixture::patterned(4, 4, 1, white_then_black, [](int c, int r) { return c == r; });
    ScriptedDesktop desk;
    open(desk, file("pic.bmp", b));
    desk.call([&] {
        EXPECT_EQ(instance_state.image_shown, 1);
        EXPECT_EQ(instance_state.image_width, 4);
        EXPECT_EQ(instance_state.image_height, 4);
        for (const GlobalBlockView& block : global_blocks()) EXPECT_EQ(block.lock_count, 0);
    });
    run(desk);
    EXPECT_TRUE(desk.beeps().empty());
    EXPECT_TRUE(desk.boxes().empty());
    // After start-up's arrow: the hourglass, then the arrow once the picture is drawn.
    std::vector<StockCursor> cursors;
    for (const CursorRecord& c : desk.cursors()) cursors.push_back(c.cursor);
    ASSERT_GE(cursors.size(), 3u);
    EXPECT_EQ(std::vector<StockCursor>(cursors.end() - 2, cursors.end()),
              (std::vector<StockCursor>{StockCursor::wait, StockCursor::arrow}));
}

// One row of the failure table: how to bring it about, and what it leaves.
// Each failure's box as the user must see it, and whether a beep comes first.
struct FailureBox {
    LoadFailure failure;
    const char* text;
    const char* caption;  // nullptr: the file's name as the dialog gave it
    UINT style;
    bool beeps;
};
constexpr FailureBox failure_boxes[] = {
    {LoadFailure::cannot_open, "Problems Were Encountered Opening The File.", nullptr,
     MB_OK | MB_ICONEXCLAMATION, true},
    {LoadFailure::format_not_supported, "Format is not supported...", nullptr,
     MB_OK | MB_ICONEXCLAMATION, true},
    {LoadFailure::too_large, "File is too large to display...", nullptr, MB_OK | MB_ICONEXCLAMATION,
     true},
    {LoadFailure::cannot_lock_for_reading, "Memory Lock Error!\nUnable to globally lock a buffer!",
     "Unable to lock...", MB_OK | MB_ICONSTOP, false},
    {LoadFailure::cannot_lock_for_drawing, "Memory Lock Error!\nUnable to globally lock a buffer!",
     "Unable to lock...", MB_OK | MB_ICONSTOP, false},
};

const FailureBox& failure_box(LoadFailure failure) {
    const auto* row = std::find_if(std::begin(failure_boxes), std::end(failure_boxes),
                                   [failure](const FailureBox& b) { return b.failure == failure; });
    if (row == std::end(failure_boxes)) throw std::logic_error("a failure without its box");
    return *row;
}

struct FailureCase {
    const char* name;
    LoadFailure failure;
    Bytes bytes;  // the file; empty: no such file
    std::uint32_t failing_lock =
        0;                   // the n-th GlobalLock of the second load that fails, and every later one
    bool directory = false;  // the name is a directory's
};

Bitmap eight_bit(std::int32_t width, std::int32_t height) {
    return image_fixture::patterned(width, height, 8, image_fixture::distinct_colours(256, 14),
                                    [](int c, int r) { return c + r; });
}

Bytes with(Bitmap b, void (*change)(Bitmap&)) {
    change(b);
    return fixture::bitmap_file(b);
}

std::vector<FailureCase> failure_cases() {
    using F = LoadFailure;
    const Bitmap ok = eight_bit(4, 3);
    return {
        {"no such file", F::cannot_open, {}},
        {"a directory", F::cannot_open, {}, 0, true},
        {"not BM", F::format_not_supported, with(ok, [](Bitmap& b) { b.type[0] = 'P'; })},
        {"two planes", F::format_not_supported, with(ok, [](Bitmap& b) { b.planes = 2; })},
        {"24 bits", F::format_not_supported, with(ok, [](Bitmap& b) { b.bit_count = 24; })},
        {"2 bits", F::format_not_supported, with(ok, [](Bitmap& b) { b.bit_count = 2; })},
        {"RLE8", F::format_not_supported, with(ok, [](Bitmap& b) { b.compression = 1; })},
        {"801 x 600", F::too_large,
         with(ok, [](Bitmap& b) { b.width = 801, b.height = 600, b.indices.clear(); })},
        {"800 x 601", F::too_large,
         with(ok, [](Bitmap& b) { b.width = 800, b.height = 601, b.indices.clear(); })},
        {"negative height", F::too_large, with(ok, [](Bitmap& b) { b.height = -3, b.indices.clear(); })},
        {"block cannot be locked for reading", F::cannot_lock_for_reading, fixture::bitmap_file(ok), 1},
        {"block cannot be locked for drawing", F::cannot_lock_for_drawing, fixture::bitmap_file(ok), 2},
    };
}

TEST_F(Load, EachFailureShowsItsBoxAndLeavesWhatTheTableSays) {
    // A first picture is shown when each failing load begins.
    const Bitmap first = image_fixture::patterned(6, 5, 4, image_fixture::distinct_colours(16, 15),
                                                  [](int c, int r) { return c * r + 1; });
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        reset_instance_state();
        const FailureBox& row = failure_box(c.failure);
        const std::string path = c.directory       ? (dir / "folder.bmp").string()
                                 : c.bytes.empty() ? (dir / "missing.bmp").string()
                                                   : file("second.bmp", c.bytes);
        if (c.directory) std::filesystem::create_directories(path);

        ScriptedDesktop desk;
        desk.set_screen({12, 8});
        open(desk, file("first.bmp", first));
        std::uint32_t locks_before = 0;
        std::vector<std::uint8_t> block_before;
        desk.call([&] {
            block_before = block_bytes(480800);
            locks_before = desk.lock_requests();
            if (c.failing_lock != 0) desk.fail_global_locks_from(locks_before + 1 + c.failing_lock);
        });
        open(desk, path);  // the dialog's paint is the one lock before the load's
        SurfaceImage after;
        std::size_t palettes_after = 9;
        std::uint16_t shown_after = 9;
        desk.call([&] {
            after = desk.surface();
            palettes_after = live_objects().palettes;
            shown_after = instance_state.image_shown;
            desk.fail_global_locks_from(0);
        });
        std::vector<std::uint8_t> block_after;
        desk.call([&] { block_after = block_bytes(480800); });
        run(desk);

        // The box: its text, title and icon, the one OK button.
        ASSERT_EQ(desk.boxes().size(), 1u);
        const BoxRecord& box = desk.boxes()[0];
        EXPECT_EQ(box.text, row.text);
        EXPECT_EQ(box.caption, row.caption != nullptr ? row.caption : path);
        EXPECT_EQ(box.style, row.style);
        EXPECT_FALSE(box.owner_enabled);

        // The beep comes first, then the box; the lock failures do not beep.
        std::vector<UINT> beeps;
        for (const BeepRecord& b : desk.beeps()) beeps.push_back(b.type);
        if (row.beeps) {
            ASSERT_EQ(beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
            EXPECT_LT(desk.beeps()[0].order, box.order);
        } else {
            EXPECT_TRUE(beeps.empty());
        }

        // The hourglass is only set for the lock failures, and the arrow is back before the box.
        std::vector<std::pair<ShownOrder, StockCursor>> load_cursors;
        for (const CursorRecord& cr : desk.cursors()) {
            if (cr.order > desk.dialogs()[1].order) load_cursors.push_back({cr.order, cr.cursor});
        }
        if (c.failure == LoadFailure::cannot_lock_for_reading ||
            c.failure == LoadFailure::cannot_lock_for_drawing) {
            ASSERT_EQ(load_cursors.size(), 2u);
            EXPECT_EQ(load_cursors[0].second, StockCursor::wait);
            EXPECT_EQ(load_cursors[1].second, StockCursor::arrow);
            EXPECT_LT(load_cursors[1].first, box.order);
        } else {
            EXPECT_TRUE(load_cursors.empty());
        }

        // Nothing is locked while the box is open.
        for (const GlobalBlockView& b : box.blocks) EXPECT_EQ(b.lock_count, 0);

        if (c.failure == LoadFailure::cannot_open) {
            // Nothing changes: the first picture stays shown, with its palette.
            expect_shown(box.surface, first);
            expect_shown(after, first);
            EXPECT_EQ(shown_after, 1);
            EXPECT_EQ(palettes_after, 1u);
            EXPECT_EQ(block_after, block_before);
            continue;
        }
        // The window is black behind the box and after it; the palette is gone.
        EXPECT_TRUE(all_black(box.surface));
        EXPECT_TRUE(all_black(after));
        EXPECT_EQ(shown_after, 0);
        EXPECT_EQ(palettes_after, 0u);
        if (c.failure == LoadFailure::cannot_lock_for_drawing) {
            // The new picture is in the block, not shown.
            EXPECT_NE(block_after, block_before);
            EXPECT_EQ(block_after[0], 0);
            EXPECT_EQ(block_after[1], 1);
            EXPECT_EQ(block_after[4], 1);
        } else {
            EXPECT_EQ(block_after, block_before);  // the previous picture's bytes, unread over
        }
    }
}

TEST_F(Load, APaintDuringTheDrawingFailureBoxTriesToDrawAndReportsNothing) {
    ScriptedDesktop desk;
    std::uint32_t locks_at_box = 0;
    desk.call([&] { desk.fail_global_locks_from(2); });  // the load's read works, every drawing fails
    open(desk, file("pic.bmp", eight_bit(3, 3)));
    std::uint16_t shown_after = 9;
    desk.call([&] { locks_at_box = desk.lock_requests(), shown_after = instance_state.image_shown; });
    run(desk);
    ASSERT_EQ(desk.boxes().size(), 1u);  // the paint behind the box showed nothing of its own
    EXPECT_EQ(desk.boxes()[0].text, "Memory Lock Error!\nUnable to globally lock a buffer!");
    EXPECT_EQ(locks_at_box, 3u);  // read, first drawing, the paint behind the box
    EXPECT_EQ(shown_after, 0);
}

// ---- Hostile files ----------------------------------------------------------------------------

TEST_F(Load, BytesTheFileDoesNotHoldShowAsColourZeroNeverAsThePreviousPicture) {
    // Colour 0 is green in every file below; the first picture is all index 1 (red).
    auto table = [](std::size_t n) {
        std::vector<RgbTriple> t(n, RgbTriple{0, 0, 255});
        t[0] = {0, 255, 0};
        t[1] = {255, 0, 0};
        return t;
    };
    const Bitmap first = image_fixture::patterned(8, 4, 8, table(256), [](int, int) { return 1; });
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::size_t keep;  // bytes of pixel data kept (SIZE_MAX: all)
        std::uint32_t off_bits;
    };
    const Case cases[] = {
        {"8 bits, the last three rows cut", 8, 8, 0},
        {"8 bits, one row and a half", 8, 12, 0},
        {"4 bits, the last three rows cut", 4, 4, 0},
        {"1 bit, the last three rows cut", 1, 4, 0},
        {"8 bits, pixel data past the end", 8, SIZE_MAX, 50000},
        {"1 bit, pixel data past the end", 1, SIZE_MAX, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_instance_state();
        Bitmap b = image_fixture::patterned(8, 4, c.bits, table(std::size_t{1} << c.bits),
                                            [](int, int) { return 1; });
        Bytes bytes = fixture::bitmap_file(b);
        const std::size_t data = 54 + 4 * b.colours.size();
        if (c.keep != SIZE_MAX) bytes.resize(data + c.keep);
        if (c.off_bits != 0) {
            for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(c.off_bits >> (8 * i));
        }
        const std::string hostile = file("hostile.bmp", bytes);

        ScriptedDesktop desk;
        desk.set_screen({10, 6});
        open(desk, file("first.bmp", first));
        SurfaceImage once, twice;
        open(desk, hostile);
        desk.call([&] { once = desk.surface(); });
        open(desk, hostile);
        desk.call([&] { twice = desk.surface(); });
        run(desk);
        EXPECT_TRUE(desk.boxes().empty());

        // Stored rows that the file holds are red; the others green, from the bottom up.
        const std::size_t row_bytes = fixture::file_row_bytes(8, c.bits);
        const std::size_t rows_held = c.off_bits != 0 ? 0 : c.keep / row_bytes;
        const std::size_t part_held = c.off_bits != 0 ? 0 : c.keep % row_bytes;  // bytes of the cut row
        for (std::int16_t y = 0; y < 4; ++y) {
            const std::size_t stored = 3 - static_cast<std::size_t>(y);
            for (std::int16_t x = 0; x < 8; ++x) {
                const bool held =
                    stored < rows_held ||
                    (stored == rows_held && static_cast<std::size_t>(x) * c.bits / 8 < part_held);
                EXPECT_EQ(once.pixel(x, y), held ? 0xFF0000u : 0x00FF00u) << x << "," << y;
            }
        }
        EXPECT_EQ(once.pixels, twice.pixels);  // the same file, the same picture
    }
}

TEST_F(Load, AShortHeaderLeavesZerosNotThePreviousFilesBytesInTheRecords) {
    const Bitmap first = eight_bit(4, 4);  // a colour table with 256 non-black colours
    // A 1 x 1 picture whose file ends inside its colour table's first entries.
    Bitmap b =
        image_fixture::patterned(1, 1, 8, {{0, 0, 200}, {10, 20, 30}}, [](int, int) { return 0; });
    b.indices.clear();
    Bytes bytes = fixture::bitmap_file(b);
    bytes.resize(58);  // entry 0 and nothing more
    ScriptedDesktop desk;
    open(desk, file("first.bmp", first));
    open(desk, file("short.bmp", bytes));
    LOGPALETTE entries{};
    std::uint32_t corner = 0;
    desk.call([&] {
        palette_entries(instance_state.image_palette, entries);
        corner = desk.pixel(0, 0);
    });
    run(desk);
    EXPECT_EQ(corner, 0x0000C8u);  // index 0 (no pixel data): entry 0 as read
    const auto* rest = reinterpret_cast<const std::uint8_t*>(&instance_state.image_info) + 44;
    EXPECT_TRUE(std::all_of(rest, rest + 1064 - 44, [](std::uint8_t v) { return v == 0; }));
    for (std::size_t i = 1; i < 256; ++i) {
        ASSERT_EQ(entries.palPalEntry[i].peRed + entries.palPalEntry[i].peGreen +
                      entries.palPalEntry[i].peBlue,
                  0)
            << i;
    }
}

}  // namespace
