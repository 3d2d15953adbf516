// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's shell on the scripted desktop: start-up and the window, the
// trimmed system menu, the creation failures, Clear, About, Exit and Close,
// Maximize and Minimize, a further instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "model.h"
#include "scripted_desktop.h"
#include "shell.h"

namespace {

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

// An image without pixels gives false: all_of is true for an empty range, and a test could
// otherwise pass without having looked at a single pixel.
bool all_pixels(const SurfaceImage& image, std::uint32_t colour) {
    return image.width > 0 && image.height > 0 &&
           std::all_of(image.pixels.begin(), image.pixels.end(),
                       [colour](std::uint32_t p) { return p == colour; });
}

// Paints the whole client area white through the program's device context.
void paint_white() {
    // Must run from a scripted step while the window lives, because it draws through window_dc,
    // which is 0 again once the program has ended. The stock brush needs no deletion and so does
    // not disturb a test's count of live brushes.
    RECT client;
    GetClientRect(first_window(), &client);
    FillRect(instance_state.window_dc, &client, GetStockObject(WHITE_BRUSH));
}

// Stands in for a successful load: a palette of the picture and the flag.
void pretend_picture_loaded() {
    // The palette belongs to the program from here on: the tests expect Clear, Exit and Close to
    // delete it. The memory block is not touched, so a test that cares about its bytes fills them
    // itself.
    LOGPALETTE record{};
    record.palVersion = 0x300;
    record.palNumEntries = 256;
    record.palPalEntry[1] = {255, 0, 0, 0};
    instance_state.image_palette = CreatePalette(&record);
    instance_state.image_shown = 1;
}

// To be called after run_program has returned, since a living window holds a device context and a
// block. The checks are EXPECTs, so one leak does not hide another.
void expect_nothing_left() {
    LiveObjects live = live_objects();
    EXPECT_EQ(live.windows, 0);
    EXPECT_EQ(live.device_contexts, 0);
    EXPECT_EQ(live.global_blocks, 0);
    EXPECT_EQ(live.palettes, 0);
    EXPECT_EQ(live.brushes, 0);
    EXPECT_EQ(live.menus, 0);
}

// ---- Start-up and the window -------------------------------------------------------------

TEST(ShellStartUp, OpensTheMaximizedWindowWithItsMenuIconAndResourcesWhateverTheShowMode) {
    struct Case {
        const char* name;
        WORD show;
    };
    const Case cases[] = {
        {"normal", SW_SHOWNORMAL}, {"minimized", SW_SHOWMINIMIZED}, {"hidden", SW_HIDE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        desk.set_screen({640, 400});
        HDC held_dc = 0;
        HGLOBAL held_block = 0;
        std::vector<GlobalBlockView> blocks;
        SurfaceImage first_view;
        // This step is queued here and runs inside run_program, between start-up and the close
        // event. It copies what it sees into locals because the window, its context and the block
        // are gone by the time the checks below run; those locals must outlive the run.
        desk.call([&] {
            held_dc = instance_state.window_dc;
            held_block = instance_state.image_block;
            blocks = global_blocks();
            first_view = desk.surface();
        });
        desk.close();
        ModuleStart start;
        start.show = c.show;
        EXPECT_EQ(run_program(desk, start), 0);

        EXPECT_TRUE(desk.window_was_shown());
        EXPECT_EQ(desk.window_title(), "WGLOMPH v1.0");
        EXPECT_EQ(desk.window_style(), 0x81CA0000u);
        // A single entry means the window went straight to maximized, without being shown normal,
        // minimized or hidden first, whatever start.show asked for.
        EXPECT_EQ(desk.window_states(), std::vector<ShowState>{ShowState::maximized});
        // The count is 1 in each of the three cases, not 1, 2, 3: a start that names no previous
        // instance counts afresh.
        EXPECT_EQ(class_registrations(), 1);

        // The menu bar as the menu resource lists it.
        std::vector<std::string> lines;
        // Each item is flattened to "path=id", so one comparison covers texts, ids and order. The
        // separator appears as "-" with id 0.
        for (const auto& line : desk.menu_bar()) {
            lines.push_back(line.path + "=" + std::to_string(line.id));
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"&File/&Open...=101", "&File/&Glomph...=102",
                                                   "&File/&Clear...=103", "&File/-=0", "&File/E&xit=104",
                                                   "&Help/&About...=201"}));

        // The class icon is "MyIcon".
        ASSERT_TRUE(desk.has_icon());
        std::array<std::uint32_t, icon_side * icon_side> expected_icon{};
        icon_to_pixels(my_icon, expected_icon);
        // std::equal takes its length from expected_icon alone, so desk.icon() must hold at least
        // icon_side * icon_side pixels; has_icon() is asserted first for that reason.
        EXPECT_TRUE(std::equal(expected_icon.begin(), expected_icon.end(), desk.icon().begin()));

        // The arrow is set once the window is up.
        ASSERT_FALSE(desk.cursors().empty());
        // Looks at the last cursor set, so others may come before it during start-up.
        EXPECT_EQ(desk.cursors().back().cursor, StockCursor::arrow);

        // While the window lives: its DC and one moveable, unlocked 480,800-byte block.
        EXPECT_NE(held_dc, 0);
        EXPECT_NE(held_block, 0);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].handle, held_block);
        // The size is written out instead of using image_block_size, so this check does not follow
        // a change of that constant.
        EXPECT_EQ(blocks[0].size, 480800u);
        EXPECT_EQ(blocks[0].flags, GMEM_MOVEABLE);
        EXPECT_EQ(blocks[0].lock_count, 0);
        // blocks shows what was alive at one moment, while allocations() is the record of the
        // whole run: together they rule out a second block that was taken and given back.
        ASSERT_EQ(desk.allocations().size(), 1u);
        EXPECT_EQ(desk.allocations()[0].flags, GMEM_MOVEABLE);

        // The client area of the maximized window, black after the first paint.
        EXPECT_EQ(first_view.width, 640);
        EXPECT_EQ(first_view.height, 400);
        EXPECT_TRUE(all_pixels(first_view, black));
        EXPECT_TRUE(desk.boxes().empty());
        // The program ended because of the close event, not because it asked for more events than
        // the script held.
        EXPECT_FALSE(desk.script_ran_out());
    }
}

TEST(ShellStartUp, TrimsTheSystemMenuAndRefusesWhatWasTrimmed) {
    ScriptedDesktop desk;
    // These four commands have no item in the trimmed menu, so the desktop reports each as refused
    // instead of delivering it. The list checked below has to grow or shrink with them.
    desk.system_command(SC_SIZE);
    desk.system_command(SC_RESTORE);
    desk.system_command(SC_NEXTWINDOW);
    desk.system_command(SC_PREVWINDOW);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    std::vector<std::string> items;
    for (const auto& line : desk.system_menu()) {
        items.push_back(line.path + "=" + std::to_string(line.id));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"&Move=" + std::to_string(SC_MOVE),
                                               "Mi&nimize=" + std::to_string(SC_MINIMIZE),
                                               "Ma&ximize=" + std::to_string(SC_MAXIMIZE), "-=0",
                                               "&Close=" + std::to_string(SC_CLOSE)}));
    // Four commands give four refusals in script order, so index 0 is SC_SIZE and index 3 is
    // SC_PREVWINDOW. The ASSERT keeps the indexing within the list.
    ASSERT_EQ(desk.refused_events().size(), 4u);
    EXPECT_EQ(desk.refused_events()[0].id, SC_SIZE);
    EXPECT_EQ(desk.refused_events()[3].id, SC_PREVWINDOW);
}

TEST(ShellStartUp, AFurtherInstanceUsesTheRegisteredClassAndHoldsItsOwnResources) {
    ScriptedDesktop first;
    HINSTANCE first_instance = 0;
    first.call([&] { first_instance = current_instance(); });
    first.close();
    EXPECT_EQ(run_program(first), 0);
    // A handle of 0 would make the second start look like a first one, and the rest of the test
    // would prove nothing.
    ASSERT_NE(first_instance, 0);
    EXPECT_EQ(class_registrations(), 1);

    ScriptedDesktop second;
    HINSTANCE second_instance = 0;
    HDC second_dc = 0;
    second.call([&] {
        second_instance = current_instance();
        second_dc = instance_state.window_dc;
    });
    second.close();
    ModuleStart start;
    // The first run's handle is what sets this start apart from the first. That run has already
    // ended, yet its class registration still counts.
    start.previous_instance = first_instance;
    EXPECT_EQ(run_program(second, start), 0);

    EXPECT_EQ(class_registrations(), 1);  // not registered again
    EXPECT_NE(second_instance, first_instance);
    EXPECT_TRUE(second.window_was_shown());
    EXPECT_NE(second_dc, 0);
    // This record belongs to the second desktop, so the block is one the second instance asked for
    // itself, not the first one's.
    ASSERT_EQ(second.allocations().size(), 1u);
    EXPECT_EQ(second.allocations()[0].bytes, image_block_size);
}

// ---- Creation failures ---------------------------------------------------------------------

TEST(ShellCreation, EachFailureShowsItsBoxReleasesWhatWasTakenAndEndsTheProgram) {
    // The context is asked for before the block. When the context fails, no allocation is tried
    // (0); when the block fails, the refused request is still recorded (1) and the context already
    // held has to be released.
    struct Case {
        const char* name;
        bool fail_dc;
        bool fail_alloc;
        const char* text;
        std::size_t allocations;
    };
    const Case cases[] = {
        {"no device context", true, false, "Unable to create device context! ", 0},
        {"no memory block", false, true, "Unable to allocate primary memory block! ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        desk.fail_get_dc(c.fail_dc);
        desk.fail_global_alloc(c.fail_alloc);
        // The script is left empty on purpose: the program must end by itself, and if it waited
        // for a user action script_ran_out() would tell.
        EXPECT_EQ(run_program(desk), 0);

        ASSERT_EQ(desk.boxes().size(), 1u);
        const BoxRecord& box = desk.boxes()[0];
        // The space at the end of each text is part of what is compared.
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "Unable to Continue...");
        EXPECT_EQ(box.style, MB_OK | MB_ICONSTOP);
        // The window still exists while the box is open, although its creation is about to be
        // given up.
        EXPECT_NE(box.owner, 0);
        EXPECT_EQ(std::string(instance_state.creation_error_text), c.text);

        EXPECT_EQ(desk.dc_requests(), 1u);
        EXPECT_EQ(desk.allocations().size(), c.allocations);
        EXPECT_EQ(instance_state.window_dc, 0);
        EXPECT_EQ(instance_state.image_block, 0);
        // The posted Exit ends the program without any user action.
        EXPECT_TRUE(desk.window_was_destroyed());
        EXPECT_FALSE(desk.script_ran_out());
        expect_nothing_left();
    }
}

// ---- Clear ------------------------------------------------------------------------------------

TEST(ShellClear, WithoutAPictureBlacksTheWindowAndChangesNoState) {
    ScriptedDesktop desk;
    HGLOBAL block_before = 0;
    desk.call([&] {
        block_before = instance_state.image_block;
        // The client area is black from start-up anyway, so it is painted white first; black
        // afterwards can then be put down to Clear.
        paint_white();
    });
    desk.choose(cmd_clear);
    SurfaceImage after;
    LiveObjects live{};
    desk.call([&] {
        after = desk.surface();
        live = live_objects();
        // These checks run while the window lives, since the end of the program would set the same
        // fields to 0. An ASSERT in here leaves this step alone, and the script goes on with the
        // next one.
        EXPECT_EQ(instance_state.image_block, block_before);
        EXPECT_EQ(instance_state.image_shown, 0);
        EXPECT_EQ(instance_state.image_palette, 0);
        // The block keeps its bytes: still the fresh fill, never zeroed.
        auto* bytes = static_cast<std::uint8_t*>(GlobalLock(instance_state.image_block));
        ASSERT_NE(bytes, nullptr);
        // Relies on fresh blocks being filled with something other than zero; GMEM_MOVEABLE by
        // itself promises no content.
        EXPECT_NE(bytes[0], 0);
        GlobalUnlock(instance_state.image_block);
    });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    EXPECT_TRUE(all_pixels(after, black));
    EXPECT_EQ(live.brushes, 0);  // the black brush is deleted again
    EXPECT_TRUE(desk.boxes().empty());
}

TEST(ShellClear, WithAPictureDropsThePaletteAndLeavesTheBlock) {
    ScriptedDesktop desk;
    std::vector<std::uint8_t> block_bytes(image_block_size);
    desk.call([&] {
        pretend_picture_loaded();
        auto* bytes = static_cast<std::uint8_t*>(GlobalLock(instance_state.image_block));
        ASSERT_NE(bytes, nullptr);
        for (std::uint32_t i = 0; i < image_block_size; ++i) {
            // The multiplier is odd, so the bytes run through all 256 values before repeating: 0,
            // 7, 14, and at i = 37 the product 259 is stored as 3. Clearing the block or shifting
            // its bytes by a few places would show in the comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        // The pattern is copied out before the block is unlocked, because the pointer must not be
        // used afterwards: an unlocked moveable block may be moved.
        std::memcpy(block_bytes.data(), bytes, image_block_size);
        GlobalUnlock(instance_state.image_block);
        paint_white();
    });
    desk.choose(cmd_clear);
    SurfaceImage after_clear;
    // Two views, because the block still holds the picture's bytes: after_clear shows that Clear
    // blacked the window, after_paint that a later paint request does not bring the picture back.
    SurfaceImage after_paint;
    desk.call([&] {
        after_clear = desk.surface();
        EXPECT_EQ(instance_state.image_shown, 0);
        EXPECT_EQ(instance_state.image_palette, 0);
        EXPECT_EQ(live_objects().palettes, 0);
        auto* bytes = static_cast<std::uint8_t*>(GlobalLock(instance_state.image_block));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::memcmp(bytes, block_bytes.data(), image_block_size), 0);
        GlobalUnlock(instance_state.image_block);
    });
    // The rectangle reaches to the largest 16-bit coordinate, so it covers the client area
    // whatever its size.
    desk.expose({0, 0, 32767, 32767});
    desk.call([&] { after_paint = desk.surface(); });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    EXPECT_TRUE(all_pixels(after_clear, black));
    EXPECT_TRUE(all_pixels(after_paint, black));
}

TEST(ShellPaint, APaintRequestWithoutAPictureLeavesTheClientAreaBlack) {
    ScriptedDesktop desk;
    desk.call(paint_white);
    desk.expose({10, 10, 50, 40});
    SurfaceImage after;
    desk.call([&] { after = desk.surface(); });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    // Only the exposed part is erased by the class brush.
    EXPECT_EQ(after.pixel(10, 10), black);
    EXPECT_EQ(after.pixel(49, 39), black);
    EXPECT_EQ(after.pixel(50, 40), white);
    EXPECT_EQ(after.pixel(9, 10), white);
}

// ---- About --------------------------------------------------------------------------------

TEST(ShellAbout, ShowsTheAboutTextOwnedByTheWindow) {
    ScriptedDesktop desk;
    desk.choose(cmd_about);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    ASSERT_EQ(desk.boxes().size(), 1u);
    const BoxRecord& box = desk.boxes()[0];
    // The whole text is compared, so a change of wording has to be made here too, and in the
    // paragraph test below where it touches the parts quoted there.
    EXPECT_EQ(box.text,
              "WGLOMPH is a special purpose image size reduction utility. It shrinks a picture "
              "while trying to keep its detail, especially in screens of text, by a process it "
              "calls \"Glomphing\".\n"
              "\n"
              "If you reduce a 256 color Windows .BMP file in size using conventional scaling "
              "techniques, you will lose detail when shrinking your image. GLOMPHING (scaling by "
              "even factors) increases the quality of the reduced image.\n"
              "\n"
              "Geometric objects are almost preserved.\n"
              "WGLOMPH uses a color loss method called Color Clipping resulting in a uniform "
              "appearance, and reduces your image by 3:2 each time it is processed.\n"
              "\n"
              "WGLOMPH v1.0 was written by the glomph project, together with its console "
              "companions GLOMPH32 (3:2) and GLOMPH25 (2:1), for everyone who needs smaller "
              "pictures that can still be read.");
    EXPECT_EQ(box.caption, "WGLOMPH v1.0");
    EXPECT_EQ(box.style, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(box.owner_enabled);  // the window takes no command meanwhile
    // The surface is the one recorded with the box, so this tells what the window looked like
    // while the box was open.
    EXPECT_TRUE(all_pixels(box.surface, black));
}

// Reads about_text directly, without a desktop, so it can tell a fault in the text from one in
// showing it.
TEST(ShellAbout, TheTextHoldsItsParagraphsSeparatedByEmptyLines) {
    const std::string text = about_text;
    std::vector<std::string> paragraphs;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find("\n\n", start);
        // At the last paragraph end is npos, and substr cuts the huge count down to the rest of
        // the text. The piece is therefore stored before the loop is left; breaking first would
        // lose the fourth paragraph.
        paragraphs.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        // Steps over both line feeds. A single one, as after "almost preserved.", does not split,
        // so that line and the next stay together as paragraphs[2].
        start = end + 2;
    }
    ASSERT_EQ(paragraphs.size(), 4u);
    EXPECT_NE(paragraphs[0].find("special purpose image size reduction utility"), std::string::npos);
    EXPECT_NE(paragraphs[0].find("\"Glomphing\""), std::string::npos);
    EXPECT_EQ(paragraphs[1],
              "If you reduce a 256 color Windows .BMP file in size using conventional scaling "
              "techniques, you will lose detail when shrinking your image. GLOMPHING (scaling by "
              "even factors) increases the quality of the reduced image.");
    EXPECT_EQ(paragraphs[2],
              "Geometric objects are almost preserved.\n"
              "WGLOMPH uses a color loss method called Color Clipping resulting in a uniform "
              "appearance, and reduces your image by 3:2 each time it is processed.");
    EXPECT_FALSE(paragraphs[3].empty());
}

// ---- Exit and Close ---------------------------------------------------------------------------

TEST(ShellEnd, ExitAndCloseFreeTheBlockReleaseTheContextDropThePaletteAndEndWithZero) {
    struct Case {
        const char* name;
        bool by_exit;
        bool picture;
    };
    const Case cases[] = {{"exit", true, false},
                          {"close", false, false},
                          {"exit with a picture", true, true},
                          {"close with a picture", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        if (c.picture) {
            // As a drawing would leave it: the picture's palette selected once
            // and the one it replaced kept in previous_palette.
            desk.call([] {
                pretend_picture_loaded();
                // SelectPalette returns the palette that was selected before. Keeping it matters
                // because it is what the program can select back into the context before deleting
                // the picture's palette.
                instance_state.previous_palette =
                    SelectPalette(instance_state.window_dc, instance_state.image_palette, FALSE);
            });
        }
        if (c.by_exit) {
            desk.choose(cmd_exit);
        } else {
            desk.close();
        }
        EXPECT_EQ(run_program(desk), 0);
        EXPECT_TRUE(desk.window_was_destroyed());
        EXPECT_FALSE(desk.script_ran_out());
        // instance_state can still be read after the run. The fields being 0 shows that the
        // program let go of its handles, and expect_nothing_left that the objects behind them are
        // gone.
        EXPECT_EQ(instance_state.image_shown, 0);
        EXPECT_EQ(instance_state.image_palette, 0);
        EXPECT_EQ(instance_state.image_block, 0);
        EXPECT_EQ(instance_state.window_dc, 0);
        expect_nothing_left();
    }
}

// ---- Maximize and Minimize ------------------------------------------------------------------

TEST(ShellPlacement, AMaximizeRequestChangesNothing) {
    ScriptedDesktop desk;
    desk.set_screen({500, 300});
    // White serves as a marker: a repaint without a picture would turn it black, so white at the
    // end shows that no paint took place.
    desk.call(paint_white);
    desk.maximize();
    SurfaceImage after;
    desk.call([&] { after = desk.surface(); });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    // The request was delivered, not refused, so the unchanged state list below is the program's
    // own doing.
    EXPECT_TRUE(desk.refused_events().empty());
    EXPECT_EQ(desk.window_states(), std::vector<ShowState>{ShowState::maximized});
    EXPECT_EQ(after.width, 500);
    EXPECT_EQ(after.height, 300);
    EXPECT_TRUE(all_pixels(after, white));  // not even repainted
}

TEST(ShellPlacement, MinimizeIsAllowedAndTheRestoredWindowIsMaximizedAndRepainted) {
    ScriptedDesktop desk;
    desk.minimize();
    // Painted while the window is minimized, so the black seen after the restore must come from a
    // repaint.
    desk.call(paint_white);
    desk.choose(cmd_about);  // a minimized window offers no menu
    desk.restore();
    SurfaceImage after;
    desk.call([&] { after = desk.surface(); });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    EXPECT_EQ(desk.window_states(), (std::vector<ShowState>{ShowState::maximized, ShowState::minimized,
                                                            ShowState::maximized}));
    EXPECT_TRUE(desk.boxes().empty());
    // About is the one refusal, so restore() got through although the trimmed system menu has no
    // Restore item.
    ASSERT_EQ(desk.refused_events().size(), 1u);
    EXPECT_EQ(desk.refused_events()[0].id, cmd_about);
    EXPECT_TRUE(all_pixels(after, black));
}

}  // namespace
