// SPDX-License-Identifier: GPL-3.0-or-later
// Device contexts and drawing: GetDC/ReleaseDC, BeginPaint/EndPaint, brushes
// and FillRect, logical palettes and their selection, and SetDIBitsToDevice.
// Every DC draws into its window's client surface (32-bit RGB), clipped to it,
// and tells the desktop which part changed. The surface is true-colour, so a
// DIB is drawn with its own colour table; palette selection is kept so that
// a program's bookkeeping (what is selected, what is deleted) can be checked.
#include <algorithm>
#include <cstring>

#include "layer_state.h"
#include "model.h"

using namespace glomph;

using namespace layer;

namespace {

// The lookup that the calls taking a DC share. A DC handle that has been released finds a free
// slot and gives nullptr, so those calls do nothing with it until the slot is handed out again.
DcSlot* dc_slot(HDC dc) { return used_slot(state().dcs, dc, Kind::dc); }

HPALETTE default_palette() { return make_handle(Kind::gdi, stock_default_palette); }

// Takes the first free slot and selects the default palette into it, counting that selection as
// SelectPalette would, so free_dc can later lower the count of whichever palette is then selected.
// from_begin_paint settles whether EndPaint or ReleaseDC may free the DC. Gives 0 when all slots
// are taken.
HDC new_dc(HWND window, bool from_begin_paint) {
    State& s = state();
    const std::size_t i = free_slot(s.dcs);
    if (i == max_dcs) return 0;
    s.dcs[i] = DcSlot{true, from_begin_paint, window, default_palette()};
    ++s.gdi[stock_default_palette].selections;
    return make_handle(Kind::dc, static_cast<std::uint16_t>(i));
}

// The selection has to be given back before the slot is cleared, or the palette would count as
// selected for good and DeleteObject would keep refusing it. The test for zero keeps the unsigned
// count from wrapping.
void free_dc(DcSlot& d) {
    if (GdiSlot* p = gdi_slot(d.palette); p != nullptr && p->selections != 0) {
        --p->selections;
    }
    d = DcSlot{};
}

std::uint32_t surface_pixel(BYTE red, BYTE green, BYTE blue) {
    return 0xFF000000u | (static_cast<std::uint32_t>(red) << 16) |
           (static_cast<std::uint32_t>(green) << 8) | blue;
}

// A COLORREF holds red in its low byte and the surface holds blue there, so the bytes change
// places: 0x000080FF (red FF, green 80, blue 00) becomes 0xFFFF8000.
std::uint32_t surface_pixel(COLORREF colour) {
    return surface_pixel(static_cast<BYTE>(colour & 0xFF), static_cast<BYTE>((colour >> 8) & 0xFF),
                         static_cast<BYTE>((colour >> 16) & 0xFF));
}

// The area must already be clipped to the client, as nothing is checked here. Right and bottom are
// exclusive: in a client 100 wide, row 2 from left 10 to right 20 sets elements 210 to 219 of the
// surface.
void fill(WindowSlot& w, RECT area, std::uint32_t pixel) {
    for (std::int16_t y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row = w.surface.data() + static_cast<std::ptrdiff_t>(y) * w.client.width;
        std::fill(row + area.left, row + area.right, pixel);
    }
}

// The bytes from `bits` to the end of the live block that holds them, or -1
// when they lie in no block.
std::int64_t room_in_block(const void* bits) {
    // Compared as integers, because ordering pointers into different allocations is not defined in
    // C++. For a block at 1000 of 480 bytes, bits at 1100 leave 380; an address of 1480 is already
    // outside.
    auto p = reinterpret_cast<std::uintptr_t>(bits);
    for (const BlockSlot& b : state().blocks) {
        if (!b.used || !b.bytes) {
            continue;
        }
        auto start = reinterpret_cast<std::uintptr_t>(b.bytes.get());
        if (p >= start && p < start + b.size) {
            return static_cast<std::int64_t>(start + b.size - p);
        }
    }
    return -1;
}

}  // namespace

GdiSlot* layer::gdi_slot(HGDIOBJ object) { return used_slot(state().gdi, object, Kind::gdi); }

// Frees DCs from GetDC and BeginPaint alike. Going through free_dc also gives back their palette
// selections, so the program can still delete those palettes once the window is gone.
void layer::release_window_dcs(HWND window) {
    for (DcSlot& d : state().dcs) {
        if (d.used && d.window == window) {
            free_dc(d);
        }
    }
}

// ---- Device contexts ---------------------------------------------------------------------

HDC GetDC(HWND window) {
    State& s = state();
    if (window_slot(window) == nullptr) {
        return 0;
    }
    if (s.desktop != nullptr && !s.desktop->grant_dc(window)) {
        return 0;
    }
    return new_dc(window, false);
}

std::int16_t ReleaseDC(HWND window, HDC dc) {
    DcSlot* d = dc_slot(dc);
    // A DC from BeginPaint is turned away here and has to go back through EndPaint; so is a DC
    // that belongs to another window.
    if (d == nullptr || d->from_begin_paint || d->window != window) {
        return 0;
    }
    free_dc(*d);
    return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowSlot* w = window_slot(window);
    if (w == nullptr || paint == nullptr) {
        return 0;
    }
    // The DC comes before any change to the window: when none is free, the invalid area stays
    // recorded and a later BeginPaint can still paint it.
    HDC dc = new_dc(window, true);
    if (dc == 0) {
        return 0;
    }
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->fErase = FALSE;
    if (w->invalid) {
        paint->rcPaint = w->invalid_area;
        // A copy is clipped for the background fill, so rcPaint keeps the invalid area as it was
        // recorded. When the background is not a live brush, the fill is skipped and the old
        // pixels stay.
        RECT area = w->invalid_area;
        const GdiSlot* brush = gdi_slot(w->background);
        if (brush != nullptr && brush->kind == GdiKind::brush && clip_to_client(*w, area)) {
            fill(*w, area, surface_pixel(brush->colour));
            surface_changed(window, area);
        }
        // The area is marked as painted here rather than in EndPaint, so an area that becomes
        // invalid while the program is drawing is kept for the next paint.
        w->invalid = false;
    }
    return dc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return;
    }
    DcSlot* d = dc_slot(paint->hdc);
    if (d != nullptr && d->from_begin_paint && d->window == window) {
        free_dc(*d);
    }
}

std::int16_t FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DcSlot* d = dc_slot(dc);
    const GdiSlot* b = gdi_slot(brush);
    if (d == nullptr || rect == nullptr || b == nullptr || b->kind != GdiKind::brush) {
        return 0;
    }
    WindowSlot* w = window_slot(d->window);
    if (w == nullptr) {
        return 0;
    }
    RECT area = *rect;
    // A rectangle wholly outside the client draws nothing and does not reach the desktop, yet the
    // call still counts as a success.
    if (clip_to_client(*w, area)) {
        fill(*w, area, surface_pixel(b->colour));
        surface_changed(d->window, area);
    }
    return 1;
}

// ---- GDI objects ----------------------------------------------------------------------------

HGDIOBJ GetStockObject(std::int16_t object) {
    switch (object) {
    case WHITE_BRUSH: return make_handle(Kind::gdi, stock_white_brush);
    case GRAY_BRUSH: return make_handle(Kind::gdi, stock_gray_brush);
    case BLACK_BRUSH: return make_handle(Kind::gdi, stock_black_brush);
    default: return 0;
    }
}

namespace {

HGDIOBJ new_gdi_object(GdiKind kind) {
    State& s = state();
    // The search starts past the stock objects, so their slots are never handed out. Slot 4, the
    // first one possible, gives handle 0x3005.
    const std::size_t i = free_slot(s.gdi, first_free_gdi);
    if (i == max_gdi_objects) return 0;
    s.gdi[i] = GdiSlot{};
    s.gdi[i].used = true;
    s.gdi[i].kind = kind;
    return make_handle(Kind::gdi, static_cast<std::uint16_t>(i));
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF colour) {
    HBRUSH brush = new_gdi_object(GdiKind::brush);
    // With the table full the handle is 0, gdi_slot finds nothing, and the 0 goes back to the
    // caller. CreatePalette relies on the same path.
    if (GdiSlot* g = gdi_slot(brush)) {
        g->colour = colour & 0x00FFFFFF;
    }
    return brush;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // The upper limit is the size of the slot's entries array, which the copy below fills without
    // a further check.
    if (palette == nullptr || palette->palNumEntries == 0 || palette->palNumEntries > 256) {
        return 0;
    }
    HPALETTE handle = new_gdi_object(GdiKind::palette);
    if (GdiSlot* g = gdi_slot(handle)) {
        g->entry_count = palette->palNumEntries;
        std::copy_n(palette->palPalEntry, palette->palNumEntries, g->entries.begin());
    }
    return handle;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiSlot* g = gdi_slot(object);
    // A palette still selected into a DC is refused, so a program must select the previous palette
    // back, or release the DC, before deleting its own.
    if (g == nullptr || g->stock || g->selections != 0) {
        return FALSE;
    }
    *g = GdiSlot{};
    return TRUE;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*background*/) {
    DcSlot* d = dc_slot(dc);
    GdiSlot* p = gdi_slot(palette);
    if (d == nullptr || p == nullptr || p->kind != GdiKind::palette) {
        return 0;
    }
    HPALETTE previous = d->palette;
    // The old count goes down before the new one goes up, so selecting the same palette again
    // leaves its count unchanged (1, 0, 1).
    if (GdiSlot* old = gdi_slot(previous); old != nullptr && old->selections != 0) {
        --old->selections;
    }
    d->palette = palette;
    ++p->selections;
    return previous;
}

UINT RealizePalette(HDC dc) {
    const DcSlot* d = dc_slot(dc);
    if (d == nullptr) {
        return 0;
    }
    const GdiSlot* p = gdi_slot(d->palette);
    return (p == nullptr || p->stock) ? 0 : p->entry_count;
}

// ---- Drawing a DIB ------------------------------------------------------------------------------

std::int16_t SetDIBitsToDevice(HDC dc, std::int16_t xDest, std::int16_t yDest, WORD cx, WORD cy,
                               std::int16_t xSrc, std::int16_t ySrc, WORD uStartScan, WORD cScanLines,
                               const void* bits, const BITMAPINFO* info, UINT colour_use) {
    DcSlot* d = dc_slot(dc);
    if (d == nullptr || bits == nullptr || info == nullptr || colour_use != DIB_RGB_COLORS) {
        return 0;
    }
    WindowSlot* w = window_slot(d->window);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (w == nullptr || h.biPlanes != 1 || h.biBitCount != 8 || h.biCompression != 0 || h.biWidth <= 0 ||
        h.biWidth > 0xFFFF || h.biHeight <= 0) {
        return 0;  // only 8-bit, uncompressed, bottom-up DIBs are drawn
    }
    // The distance in bytes from one stored scan line to the next, used both to limit the line
    // count and to find each row.
    const std::uint32_t stride = stored_row_size(static_cast<std::uint32_t>(h.biWidth), 8);

    // Never read past the source: inside a global block, only the scan lines
    // that lie wholly within the block are used.
    std::uint32_t lines = cScanLines;
    // The division drops a partial last line: 100 bytes left with a stride of 8 allow 12 lines.
    // Bits outside the global blocks give -1, and cScanLines then stands as passed.
    if (std::int64_t room = room_in_block(bits); room >= 0) {
        lines = std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(room / stride));
    }
    const auto* source = static_cast<const std::uint8_t*>(bits);

    // Destination pixel (xDest + dx, yDest + dy) shows DIB pixel (xSrc + dx,
    // ySrc + cy - 1 - dy), the DIB's y counting scan lines from the bottom.
    RECT area{xDest, yDest, static_cast<std::int16_t>(std::min<std::int32_t>(xDest + cx, 0x7FFF)),
              static_cast<std::int16_t>(std::min<std::int32_t>(yDest + cy, 0x7FFF))};
    if (!clip_to_client(*w, area)) {
        // The result is the number of scan lines accepted, not of rows drawn, so it is the same
        // when the whole target is clipped away.
        return static_cast<std::int16_t>(lines);
    }
    bool drawn = false;
    // Starts inside out so that the first pixel drawn sets all four edges. For an area from 10 to
    // 20, left starts at 20 and right at 10; a pixel at 12 makes them 12 and 13.
    RECT changed{area.right, area.bottom, area.left, area.top};
    for (std::int16_t y = area.top; y < area.bottom; ++y) {
        // With ySrc 0, cy 4 and yDest 10, row 10 shows scan 3 and row 13 shows scan 0. If bits
        // holds only scans 2 and 3 (uStartScan 2, two lines), rows 10 and 11 are drawn and the
        // others keep their pixels.
        std::int32_t scan = ySrc + static_cast<std::int32_t>(cy) - 1 - (y - yDest);
        if (scan < uStartScan || scan >= static_cast<std::int32_t>(uStartScan + lines) ||
            scan >= h.biHeight) {
            continue;
        }
        // bits begins at scan uStartScan, not at scan 0, so the offset counts from there.
        const std::uint8_t* row = source + static_cast<std::size_t>(scan - uStartScan) * stride;
        std::uint32_t* out = w->surface.data() + static_cast<std::ptrdiff_t>(y) * w->client.width;
        for (std::int16_t x = area.left; x < area.right; ++x) {
            std::int32_t column = xSrc + (x - xDest);
            if (column < 0 || column >= h.biWidth) {
                continue;
            }
            const RGBQUAD& c = info->bmiColors[row[column]];
            out[x] = surface_pixel(c.rgbRed, c.rgbGreen, c.rgbBlue);
            drawn = true;
            changed.left = std::min(changed.left, x);
            changed.right = std::max<std::int16_t>(changed.right, static_cast<std::int16_t>(x + 1));
            changed.top = std::min(changed.top, y);
            changed.bottom = std::max<std::int16_t>(changed.bottom, static_cast<std::int16_t>(y + 1));
        }
    }
    // Without a drawn pixel the rectangle is still inside out and must not reach the desktop.
    if (drawn) {
        surface_changed(d->window, changed);
    }
    return static_cast<std::int16_t>(lines);
}

// ---- Views ----------------------------------------------------------------------------------

LiveObjects live_objects() {
    const State& s = state();
    LiveObjects live{};
    // Counted from the tables on each call, so there are no separate totals to keep in step when
    // objects come and go.
    for (const WindowSlot& w : s.windows) {
        live.windows = static_cast<WORD>(live.windows + (w.used ? 1 : 0));
    }
    for (const DcSlot& d : s.dcs) {
        live.device_contexts = static_cast<WORD>(live.device_contexts + (d.used ? 1 : 0));
    }
    for (const GdiSlot& g : s.gdi) {
        // Stock objects are left out, so a program that has deleted all it created shows zero
        // brushes and palettes.
        if (g.used && !g.stock) {
            if (g.kind == GdiKind::brush) {
                ++live.brushes;
            } else {
                ++live.palettes;
            }
        }
    }
    for (const BlockSlot& b : s.blocks) {
        live.global_blocks = static_cast<WORD>(live.global_blocks + (b.used ? 1 : 0));
    }
    for (const MenuSlot& m : s.menus) {
        live.menus = static_cast<WORD>(live.menus + (m.used ? 1 : 0));
    }
    return live;
}

HPALETTE selected_palette(HDC dc) {
    const DcSlot* d = dc_slot(dc);
    return d == nullptr ? 0 : d->palette;
}

bool palette_entries(HPALETTE palette, LOGPALETTE& entries) {
    const GdiSlot* p = gdi_slot(palette);
    // A brush handle is refused too, and entries is left untouched whenever the answer is false.
    if (p == nullptr || p->kind != GdiKind::palette) {
        return false;
    }
    entries = LOGPALETTE{};
    entries.palVersion = 0x300;
    entries.palNumEntries = p->entry_count;
    std::copy_n(p->entries.begin(), p->entry_count, entries.palPalEntry);
    return true;
}
