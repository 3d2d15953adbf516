// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of WGLOMPH's File > Glomph command share: bitmap files of 1,
// 4 and 8 bits with the full colour table of their depth (packed by
// bitmap_fixture.h), a run of the built GLOMPH32 for reference outputs, a
// scratch directory per test that is also the current directory (the file
// dialog's names are relative to it), and a desktop through which a test can
// act while the command runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "desktop.h"
#include "rgb_triple.h"
#include "scripted_desktop.h"
#include "temp_directory.h"

namespace reduce_fixture {

using fixture::Bytes;
using fixture::header_size;
using fixture::read_file;
using fixture::shown_colour;
using fixture::u16_at;
using fixture::u32_at;
using fixture::write_file;
namespace offset = fixture::offset;

// Pictures of 1, 4 or 8 bits are bitmap_fixture.h's Bitmap (rows right
// after the colour table unless off_bits says otherwise).
using fixture::Bitmap;

// A picture of the size whose indices come from a fixed pseudo-random
// sequence, below `colour_count`, with `colour_count` distinct colours.
Bitmap scattered_picture(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                         std::uint16_t colour_count, std::uint32_t seed);

// The file of the picture with the whole colour table of its bit count: its
// `colours`, then black up to 2, 16 or 256 entries.
Bytes full_table_file(const Bitmap& picture);

// Runs the built GLOMPH32 as "GLOMPH32 input output shift", quietly; gives its exit status.
int run_glomph32(const std::string& input, const std::string& output, int shift);

// The bundled sample screen shot.
std::filesystem::path sample_picture();

// Whether the surface shows the finished file at its top-left corner, 1:1.
::testing::AssertionResult shows_picture(const SurfaceImage& surface, const Bytes& file);

// No box and no dialog of the session found image_block locked.
::testing::AssertionResult nothing_locked_behind(const ScriptedDesktop& desk);

// Each test starts as a fresh instance of WGLOMPH, in a fresh directory of
// its own, which is the current one.
class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    fixture::CurrentDirectory here_;
};

// A desktop that plays a ScriptedDesktop's session and lets a test act at
// two moments: the next time the program shows the hourglass, once armed
// (loads show it too, so arm it from a scripted step just before the
// command: in the command the output is then open and the pass about to
// run), and as every message box opens.
class WatchingDesktop final : public Desktop {
public:
    explicit WatchingDesktop(ScriptedDesktop& script) : script_(script) {}
    void arm_hourglass(std::function<void()> step) { on_hourglass_ = std::move(step); }
    void watch_boxes(std::function<void(const MessageBoxRequest&)> watch) { on_box_ = std::move(watch); }

    ClientSize client_size_for(DWORD style, ShowState state, ClientSize requested) override {
        return script_.client_size_for(style, state, requested);
    }
    void window_changed(HWND window) override { script_.window_changed(window); }
    void window_destroyed(HWND window) override { script_.window_destroyed(window); }
    void surface_changed(HWND window, const RECT& area) override {
        script_.surface_changed(window, area);
    }
    UserEvent next_event() override { return script_.next_event(); }
    std::int16_t run_message_box(const MessageBoxRequest& box) override {
        if (on_box_) on_box_(box);
        return script_.run_message_box(box);
    }
    FileDialogAnswer run_file_dialog(const OPENFILENAME& dialog) override {
        return script_.run_file_dialog(dialog);
    }
    void set_cursor(StockCursor cursor) override {
        script_.set_cursor(cursor);
        if (cursor == StockCursor::wait && on_hourglass_) {
            auto step = std::move(on_hourglass_);
            on_hourglass_ = nullptr;
            step();
        }
    }
    void beep(UINT type) override { script_.beep(type); }
    bool grant_dc(HWND window) override { return script_.grant_dc(window); }
    bool grant_memory(UINT flags, DWORD bytes) override { return script_.grant_memory(flags, bytes); }
    bool grant_lock(HGLOBAL block) override { return script_.grant_lock(block); }
    bool moves_unlocked_blocks() const override { return script_.moves_unlocked_blocks(); }
    void event_refused(const UserEvent& event) override { script_.event_refused(event); }

private:
    ScriptedDesktop& script_;
    std::function<void()> on_hourglass_;
    std::function<void(const MessageBoxRequest&)> on_box_;
};

}  // namespace reduce_fixture
