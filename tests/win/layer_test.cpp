// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer on the scripted desktop, through a small module of the
// test's own: global memory, drawing a DIB, the message order and default
// handling, palettes, boxes, the file dialog, cursors and beeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model.h"
#include "module.h"
#include "scripted_desktop.h"

namespace {

// ---- A one-window module whose window procedure the test supplies -----------------------

constexpr WORD cmd_one = 1;
constexpr WORD cmd_two = 2;
constexpr ClientSize test_client{64, 48};

std::function<bool(HWND, UINT, WPARAM, LPARAM)> handle_message;  // true: handled
std::vector<std::string> message_log;

LRESULT test_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        message_log.push_back("paint");
    }
    if (handle_message && handle_message(window, message, wParam, lParam)) {
        return 0;
    }
    if (message == WM_DESTROY) {
        message_log.push_back("destroy");
        PostQuitMessage(0);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

WORD test_main(HINSTANCE instance, HINSTANCE, LPSTR, WORD) {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = test_procedure;
    window_class.hInstance = instance;
    window_class.hbrBackground = GetStockObject(GRAY_BRUSH);
    window_class.lpszMenuName = "TESTMENU";
    window_class.lpszClassName = "TEST";
    RegisterClass(&window_class);
    HWND window = CreateWindow("TEST", "Test", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                               test_client.width, test_client.height, 0, 0, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message{};
    while (GetMessage(&message, 0, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return message.wParam;
}

constexpr MenuTemplateItem test_menu_rows[] = {{"&Test", "&One", cmd_one}, {"&Test", "&Two", cmd_two}};
constexpr MenuTemplate test_menus[] = {{"TESTMENU", test_menu_rows}};
constexpr ModuleDefinition test_module{"TEST", test_main, test_menus, {}};

// Runs the module on the desktop; `script` adds the session's steps.
int run_test_module(ScriptedDesktop& desk) {
    message_log.clear();
    int code = run_module(desk, test_module);
    handle_message = nullptr;
    return code;
}

// Runs `body` once inside a session of the module, then closes the window.
void within_session(ScriptedDesktop& desk, const std::function<void()>& body) {
    desk.call(body);
    desk.close();
    EXPECT_EQ(run_test_module(desk), 0);
}

// ---- Global memory -------------------------------------------------------------------------

TEST(LayerGlobalMemory, BlocksAreFilledVisiblyUnlessZeroFillIsAskedFor) {
    ScriptedDesktop desk;
    within_session(desk, [] {
        HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE, 1000);
        HGLOBAL zeroed = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1000);
        ASSERT_NE(plain, 0);
        ASSERT_NE(zeroed, 0);
        EXPECT_EQ(GlobalSize(plain), 1000u);
        auto* p = static_cast<std::uint8_t*>(GlobalLock(plain));
        auto* z = static_cast<std::uint8_t*>(GlobalLock(zeroed));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(z, nullptr);
        EXPECT_TRUE(std::none_of(p, p + 1000, [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(z, z + 1000, [](std::uint8_t b) { return b == 0; }));
        GlobalUnlock(plain);
        GlobalUnlock(zeroed);
        EXPECT_EQ(GlobalFree(plain), 0);
        EXPECT_EQ(GlobalFree(zeroed), 0);
    });
}

TEST(LayerGlobalMemory, LocksAreCountedAndAnUnlockedBlockMovesWithItsBytes) {
    ScriptedDesktop desk;
    within_session(desk, [] {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4096);
        auto* first = static_cast<std::uint8_t*>(GlobalLock(block));
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 4096; ++i) {
            first[i] = static_cast<std::uint8_t>(i * 3);
        }
        auto* second = static_cast<std::uint8_t*>(GlobalLock(block));
        EXPECT_EQ(second, first);
        ASSERT_EQ(global_blocks().size(), 1u);
        EXPECT_EQ(global_blocks()[0].lock_count, 2);

        EXPECT_NE(GlobalUnlock(block), FALSE);  // still locked
        EXPECT_EQ(global_blocks()[0].lock_count, 1);
        EXPECT_EQ(GlobalFree(block), block);  // a locked block is not freed
        EXPECT_EQ(GlobalUnlock(block), FALSE);
        EXPECT_EQ(GlobalUnlock(block), FALSE);  // not locked: nothing changes
        EXPECT_EQ(global_blocks()[0].lock_count, 0);

        auto* moved = static_cast<std::uint8_t*>(GlobalLock(block));
        ASSERT_NE(moved, nullptr);
        bool same_bytes = true;
        for (int i = 0; i < 4096; ++i) {
            same_bytes = same_bytes && moved[i] == static_cast<std::uint8_t>(i * 3);
        }
        EXPECT_TRUE(same_bytes);
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), 0);
        EXPECT_EQ(GlobalLock(block), nullptr);
        EXPECT_EQ(GlobalFree(block), block);
        EXPECT_TRUE(global_blocks().empty());
    });
}

TEST(LayerGlobalMemory, FaultSwitchesFailTheChosenLocksAndAllocations) {
    struct Case {
        const char* name;
        bool onwards;
        std::vector<bool> expected;  // locks 1 .. 4 succeed?
    };
    const Case cases[] = {{"only the second", false, {true, false, true, true}},
                          {"the second and later", true, {true, false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        if (c.onwards) {
            desk.fail_global_locks_from(2);
        } else {
            desk.fail_global_lock(2);
        }
        std::vector<bool> got;
        within_session(desk, [&] {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
            for (int i = 0; i < 4; ++i) {
                void* p = GlobalLock(block);
                got.push_back(p != nullptr);
                if (p != nullptr) {
                    GlobalUnlock(block);
                }
            }
            EXPECT_EQ(global_blocks()[0].lock_count, 0);  // a failed lock counts nothing
            GlobalFree(block);
        });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(desk.lock_requests(), 4u);
    }

    ScriptedDesktop desk;
    desk.fail_global_alloc();
    within_session(desk, [] { EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), 0); });
    ASSERT_EQ(desk.allocations().size(), 1u);
    EXPECT_FALSE(desk.allocations()[0].granted);
}

// ---- Drawing a DIB ---------------------------------------------------------------------------

struct Dib {
    BITMAPINFO info{};
    std::vector<std::uint8_t> bits;
};

// An 8-bit bottom-up DIB whose pixel at (column, scan line) has index
// (scan line * 16 + column) & 0xFF, and colour i = RGB(i, 255 - i, 7).
Dib make_dib(std::int32_t width, std::int32_t height) {
    Dib dib;
    BITMAPINFOHEADER& h = dib.info.bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 8;
    for (int i = 0; i < 256; ++i) {
        dib.info.bmiColors[i] = {7, static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), 0};
    }
    std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    dib.bits.assign(stride * static_cast<std::size_t>(height), 0xEE);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            dib.bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((y * 16 + x) & 0xFF);
        }
    }
    return dib;
}

std::uint32_t colour_of(int index) {
    return (static_cast<std::uint32_t>(index & 0xFF) << 16) |
           (static_cast<std::uint32_t>(255 - (index & 0xFF)) << 8) | 7u;
}

constexpr std::uint32_t gray = 0x808080;

TEST(LayerDrawing, ScanLineZeroIsTheBottomRowAndTheDrawingIsClippedToTheSurface) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::int16_t x, y;
    };
    const Case cases[] = {
        {"small, at the corner", 3, 2, 0, 0},
        {"larger than the client area", 70, 50, 0, 0},
        {"placed inside", 5, 4, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        std::int16_t lines = 0;
        SurfaceImage image;
        within_session(desk, [&] {
            Dib dib = make_dib(c.width, c.height);
            HDC dc = GetDC(first_window());
            lines = SetDIBitsToDevice(dc, c.x, c.y, static_cast<WORD>(c.width),
                                      static_cast<WORD>(c.height), 0, 0, 0, static_cast<WORD>(c.height),
                                      dib.bits.data(), &dib.info, DIB_RGB_COLORS);
            ReleaseDC(first_window(), dc);
            image = desk.surface();
        });
        EXPECT_EQ(lines, c.height);
        ASSERT_EQ(image.width, test_client.width);
        for (std::int16_t y = 0; y < image.height; ++y) {
            for (std::int16_t x = 0; x < image.width; ++x) {
                std::int32_t column = x - c.x;
                std::int32_t scan = c.height - 1 - (y - c.y);
                bool inside = column >= 0 && column < c.width && y >= c.y && scan >= 0;
                std::uint32_t expected = inside ? colour_of(scan * 16 + column) : gray;
                if (image.pixel(x, y) != expected) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                    return;
                }
            }
        }
    }
}

TEST(LayerDrawing, ReadsOnlyTheScanLinesThatLieInsideTheSourceBlock) {
    ScriptedDesktop desk;
    std::int16_t lines = 0;
    SurfaceImage image;
    within_session(desk, [&] {
        // Three scan lines of 8 bytes are asked for; the block holds two and a half.
        Dib dib = make_dib(8, 3);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 20);
        auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
        std::memcpy(bytes, dib.bits.data(), 20);
        HDC dc = GetDC(first_window());
        lines = SetDIBitsToDevice(dc, 0, 0, 8, 3, 0, 0, 0, 3, bytes, &dib.info, DIB_RGB_COLORS);
        ReleaseDC(first_window(), dc);
        GlobalUnlock(block);
        GlobalFree(block);
        image = desk.surface();
    });
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(image.pixel(0, 0), gray);               // scan line 2: not in the block
    EXPECT_EQ(image.pixel(7, 1), colour_of(16 + 7));  // scan line 1
    EXPECT_EQ(image.pixel(0, 2), colour_of(0));       // scan line 0
}

TEST(LayerDrawing, DrawsOnlyTheScanLinesHandedOver) {
    ScriptedDesktop desk;
    SurfaceImage image;
    within_session(desk, [&] {
        Dib dib = make_dib(4, 3);
        HDC dc = GetDC(first_window());
        // Scan line 1 alone, given at the start of the buffer.
        SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 1, 1, dib.bits.data() + 4, &dib.info, DIB_RGB_COLORS);
        ReleaseDC(first_window(), dc);
        image = desk.surface();
    });
    EXPECT_EQ(image.pixel(0, 0), gray);
    EXPECT_EQ(image.pixel(3, 1), colour_of(16 + 3));
    EXPECT_EQ(image.pixel(0, 2), gray);
}

TEST(LayerDrawing, RefusesTheDibsItDoesNotDraw) {
    struct Case {
        const char* name;
        std::function<void(BITMAPINFO&)> change;
        UINT use;
    };
    const Case cases[] = {
        {"4 bits", [](BITMAPINFO& i) { i.bmiHeader.biBitCount = 4; }, DIB_RGB_COLORS},
        {"compressed", [](BITMAPINFO& i) { i.bmiHeader.biCompression = 1; }, DIB_RGB_COLORS},
        {"top-down", [](BITMAPINFO& i) { i.bmiHeader.biHeight = -2; }, DIB_RGB_COLORS},
        {"palette indices", [](BITMAPINFO&) {}, DIB_PAL_COLORS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        SurfaceImage image;
        std::int16_t lines = -1;
        within_session(desk, [&] {
            Dib dib = make_dib(4, 2);
            c.change(dib.info);
            HDC dc = GetDC(first_window());
            lines = SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, dib.bits.data(), &dib.info, c.use);
            ReleaseDC(first_window(), dc);
            image = desk.surface();
        });
        EXPECT_EQ(lines, 0);
        EXPECT_EQ(image.pixel(0, 0), gray);
    }
}

// ---- Messages and the default handling ---------------------------------------------------------

TEST(LayerMessages, PostedMessagesComeFirstThenThePaintThenTheUsersNextAction) {
    ScriptedDesktop desk;
    handle_message = [](HWND window, UINT message, WPARAM wParam, LPARAM) {
        if (message != WM_COMMAND) {
            return false;
        }
        message_log.push_back("command " + std::to_string(wParam) + " begins");
        if (wParam == cmd_one) {
            InvalidateRect(window, nullptr, TRUE);
            PostMessage(window, WM_COMMAND, 99, 0);
        }
        message_log.push_back("command " + std::to_string(wParam) + " ends");
        return true;
    };
    desk.choose(cmd_one);
    desk.choose(cmd_two);
    desk.close();
    EXPECT_EQ(run_test_module(desk), 0);
    EXPECT_EQ(message_log, (std::vector<std::string>{"paint", "command 1 begins", "command 1 ends",
                                                     "command 99 begins", "command 99 ends", "paint",
                                                     "command 2 begins", "command 2 ends", "destroy"}));
}

TEST(LayerMessages, TheQuitMessageEndsTheLoopWithItsCodeBeforeAnyPaint) {
    ScriptedDesktop desk;
    handle_message = [](HWND window, UINT message, WPARAM, LPARAM) {
        if (message == WM_COMMAND) {
            InvalidateRect(window, nullptr, TRUE);
            PostQuitMessage(7);
            return true;
        }
        return false;
    };
    desk.choose(cmd_one);
    desk.choose(cmd_two);
    EXPECT_EQ(run_test_module(desk), 7);
    EXPECT_EQ(message_log, std::vector<std::string>{"paint"});  // the first paint only
}

TEST(LayerMessages, CommandsTheMenuDoesNotHoldAreRefused) {
    ScriptedDesktop desk;
    desk.choose(42);
    desk.close();
    EXPECT_EQ(run_test_module(desk), 0);
    ASSERT_EQ(desk.refused_events().size(), 1u);
    EXPECT_EQ(desk.refused_events()[0].id, 42);
}

TEST(LayerMessages, AStepAddsToTheScriptAsItPlaysAndForgettingDropsOnlyWhatWasShownBefore) {
    ScriptedDesktop desk;
    handle_message = [](HWND window, UINT message, WPARAM wParam, LPARAM) {
        if (message != WM_COMMAND) {
            return false;
        }
        message_log.push_back("command " + std::to_string(wParam));
        MessageBox(window, wParam == cmd_one ? "one" : "two", "t", MB_YESNO);
        return true;
    };
    std::vector<std::string> seen_first;
    ShownOrder first_order = 0;
    desk.answer_box(IDYES);
    desk.choose(cmd_one);
    desk.call([&] {
        for (const BoxRecord& box : desk.boxes()) seen_first.push_back(box.text);
        first_order = desk.boxes().back().order;
        desk.forget_shown();
        desk.answer_box(IDNO);
        desk.choose(cmd_two);
        desk.call([&] { desk.close(); });
    });
    EXPECT_EQ(run_test_module(desk), 0);
    std::erase(message_log, "paint");
    EXPECT_EQ(message_log, (std::vector<std::string>{"command 1", "command 2", "destroy"}));
    EXPECT_EQ(seen_first, std::vector<std::string>{"one"});
    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_EQ(desk.boxes()[0].text, "two");
    EXPECT_EQ(desk.boxes()[0].answer, IDNO);
    EXPECT_GT(desk.boxes()[0].order, first_order);
    EXPECT_TRUE(desk.script_faults().empty());
    EXPECT_FALSE(desk.script_ran_out());
}

TEST(LayerMessages, AnEmptyScriptEndsTheSession) {
    ScriptedDesktop desk;
    EXPECT_EQ(run_test_module(desk), session_end_code);
    EXPECT_TRUE(desk.script_ran_out());
}

TEST(LayerDefaultHandling, CloseDestroysMinimizeMinimizesOtherSystemCommandsAreIgnored) {
    struct Case {
        const char* name;
        WPARAM command;
        bool destroyed;
        ShowState state;
    };
    const Case cases[] = {
        {"close", SC_CLOSE, true, ShowState::normal},
        {"minimize", SC_MINIMIZE, false, ShowState::minimized},
        {"maximize", SC_MAXIMIZE, false, ShowState::normal},
        {"move", SC_MOVE, false, ShowState::normal},
        {"size", SC_SIZE, false, ShowState::normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        bool saw_close = false;
        handle_message = [&](HWND, UINT message, WPARAM, LPARAM) {
            saw_close = saw_close || message == WM_CLOSE;
            return false;
        };
        desk.system_command(c.command);
        ShowState state = ShowState::hidden;
        desk.call([&] { state = desk.window_state(); });
        int code = run_test_module(desk);
        EXPECT_EQ(desk.window_was_destroyed(), c.destroyed);
        EXPECT_EQ(saw_close, c.destroyed);
        EXPECT_EQ(code, c.destroyed ? 0 : session_end_code);
        if (!c.destroyed) {
            EXPECT_EQ(state, c.state);
        }
    }
}

// ---- Palettes and objects ------------------------------------------------------------------------

TEST(LayerPalettes, SelectingGivesThePreviousPaletteAndASelectedPaletteIsNotDeleted) {
    ScriptedDesktop desk;
    within_session(desk, [] {
        LOGPALETTE record{};
        record.palVersion = 0x300;
        record.palNumEntries = 16;
        record.palPalEntry[3] = {1, 2, 3, 0};
        HPALETTE palette = CreatePalette(&record);
        ASSERT_NE(palette, 0);
        LOGPALETTE copy{};
        ASSERT_TRUE(palette_entries(palette, copy));
        EXPECT_EQ(copy.palNumEntries, 16);
        EXPECT_EQ(copy.palPalEntry[3].peBlue, 3);

        HDC dc = GetDC(first_window());
        HPALETTE original = selected_palette(dc);
        EXPECT_NE(original, 0);
        EXPECT_EQ(SelectPalette(dc, palette, FALSE), original);
        EXPECT_EQ(RealizePalette(dc), 16);
        EXPECT_EQ(DeleteObject(palette), FALSE);  // still selected
        EXPECT_EQ(SelectPalette(dc, original, FALSE), palette);
        EXPECT_EQ(DeleteObject(palette), TRUE);
        EXPECT_EQ(DeleteObject(palette), FALSE);   // already gone
        EXPECT_EQ(DeleteObject(original), FALSE);  // stock
        EXPECT_EQ(DeleteObject(GetStockObject(BLACK_BRUSH)), FALSE);
        ReleaseDC(first_window(), dc);

        record.palNumEntries = 0;
        EXPECT_EQ(CreatePalette(&record), 0);
        record.palNumEntries = 257;
        EXPECT_EQ(CreatePalette(&record), 0);
        EXPECT_EQ(live_objects().palettes, 0);
    });
}

TEST(LayerDeviceContexts, AWindowsContextIsReleasedOnlyByItsWindowAndTheFaultSwitchRefusesIt) {
    ScriptedDesktop desk;
    within_session(desk, [&] {
        HWND window = first_window();
        HDC dc = GetDC(window);
        ASSERT_NE(dc, 0);
        EXPECT_EQ(ReleaseDC(0, dc), 0);
        EXPECT_EQ(ReleaseDC(window, dc), 1);
        EXPECT_EQ(ReleaseDC(window, dc), 0);
        desk.fail_get_dc();
        EXPECT_EQ(GetDC(window), 0);
        EXPECT_EQ(live_objects().device_contexts, 0);
    });
}

// ---- Boxes, dialogs, cursors, beeps -------------------------------------------------------------

TEST(LayerBoxes, AnswersAreCheckedAgainstTheButtonsAndOkBoxesTakeNoAnswer) {
    ScriptedDesktop desk;
    desk.answer_box(IDYES);
    desk.answer_box(IDOK);  // not a button of a Yes/No box
    std::vector<std::int16_t> answers;
    within_session(desk, [&] {
        answers.push_back(MessageBox(first_window(), "ok", "t", MB_OK | MB_ICONSTOP));
        answers.push_back(MessageBox(first_window(), "q1", "t", MB_YESNO | MB_ICONQUESTION));
        answers.push_back(MessageBox(first_window(), "q2", "t", MB_YESNO));
        answers.push_back(MessageBox(first_window(), "q3", "t", MB_YESNO));
    });
    EXPECT_EQ(answers, (std::vector<std::int16_t>{IDOK, IDYES, IDNO, IDNO}));
    ASSERT_EQ(desk.script_faults().size(), 1u);  // the last question found no answer
    EXPECT_NE(desk.script_faults()[0].find("q3"), std::string::npos);
}

TEST(LayerBoxes, ABoxRecordsTheLocksOfTheMomentAndTheWindowIsPaintedBehindIt) {
    ScriptedDesktop desk;
    within_session(desk, [&] {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
        GlobalLock(block);
        message_log.clear();
        MessageBox(first_window(), "locked", "t", MB_OK);
        EXPECT_EQ(message_log, std::vector<std::string>{"paint"});
        EXPECT_TRUE(desk.boxes().back().owner_enabled == false);
        GlobalUnlock(block);
        MessageBox(first_window(), "unlocked", "t", MB_OK);
        GlobalFree(block);
    });
    ASSERT_EQ(desk.boxes().size(), 2u);
    ASSERT_EQ(desk.boxes()[0].blocks.size(), 1u);
    EXPECT_EQ(desk.boxes()[0].blocks[0].lock_count, 1);
    EXPECT_EQ(desk.boxes()[1].blocks[0].lock_count, 0);
    EXPECT_EQ(desk.boxes()[0].surface.pixel(0, 0), gray);
    EXPECT_LT(desk.boxes()[0].order, desk.boxes()[1].order);
}

TEST(LayerFileDialog, TheChosenNameIsCopiedOnlyWhenItFitsTheBuffer) {
    struct Case {
        const char* name;
        bool confirm;
        std::string answer;
        BOOL result;
        std::string buffer_after;
        UINT offset, extension;
    };
    const std::string long_name(40, 'x');
    const Case cases[] = {
        {"a path", true, "pics/chart.bmp", TRUE, "pics/chart.bmp", 5, 11},
        {"no extension", true, "CHART", TRUE, "CHART", 0, 0},
        {"cancelled", false, "", FALSE, "temp.bmp", 0, 0},
        {"too long for the buffer", true, long_name, FALSE, "temp.bmp", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        if (c.confirm) {
            desk.answer_dialog(c.answer);
        } else {
            desk.cancel_dialog();
        }
        char name[32] = "temp.bmp";
        static const char filter[] = "BMP Files(*.BMP)\0*.BMP\0";
        OPENFILENAME dialog{};
        BOOL result = -1;
        within_session(desk, [&] {
            dialog.lStructSize = 72;
            dialog.hwndOwner = first_window();
            dialog.lpstrFilter = filter;
            dialog.nFilterIndex = 1;
            dialog.lpstrFile = name;
            dialog.nMaxFile = sizeof name;
            dialog.lpstrInitialDir = "";
            dialog.lpstrTitle = "Pick";
            dialog.Flags = OFN_HIDEREADONLY;
            result = GetOpenFileName(&dialog);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(name), c.buffer_after);
        if (c.result) {
            EXPECT_EQ(dialog.nFileOffset, c.offset);
            EXPECT_EQ(dialog.nFileExtension, c.extension);
        }
        ASSERT_EQ(desk.dialogs().size(), 1u);
        const DialogRecord& record = desk.dialogs()[0];
        EXPECT_EQ(record.title, "Pick");
        EXPECT_EQ(record.initial_file, "temp.bmp");
        EXPECT_EQ(record.filter, (std::vector<std::string>{"BMP Files(*.BMP)", "*.BMP"}));
        EXPECT_EQ(record.max_file, 32u);
        EXPECT_EQ(record.flags, OFN_HIDEREADONLY);
        EXPECT_FALSE(record.owner_enabled);
    }
}

TEST(LayerCursorsAndBeeps, AreRecordedInTheOrderShown) {
    ScriptedDesktop desk;
    within_session(desk, [&] {
        HCURSOR wait = LoadCursor(0, IDC_WAIT);
        HCURSOR arrow = LoadCursor(0, IDC_ARROW);
        EXPECT_NE(wait, 0);
        EXPECT_NE(wait, arrow);
        EXPECT_EQ(LoadCursor(current_instance(), IDC_WAIT), 0);
        SetCursor(wait);
        MessageBeep(MB_ICONEXCLAMATION);
        EXPECT_EQ(SetCursor(arrow), wait);
    });
    ASSERT_EQ(desk.cursors().size(), 2u);
    EXPECT_EQ(desk.cursors()[0].cursor, StockCursor::wait);
    EXPECT_EQ(desk.cursors()[1].cursor, StockCursor::arrow);
    ASSERT_EQ(desk.beeps().size(), 1u);
    EXPECT_EQ(desk.beeps()[0].type, MB_ICONEXCLAMATION);
    EXPECT_LT(desk.cursors()[0].order, desk.beeps()[0].order);
    EXPECT_LT(desk.beeps()[0].order, desk.cursors()[1].order);
}

}  // namespace
