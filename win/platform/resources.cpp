// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's resources: menu bars built from the module's menu tables, each
// window's own system menu and DeleteMenu, the icons drawn from the module's
// icon tables, and the two stock cursors.
#include <cstring>

#include "layer_state.h"
#include "model.h"

using namespace layer;

namespace {

// Keeps menus and icons in the slot tables of the shared state and hands out handles made from a
// kind and a slot index. The menu functions turn a handle back into its slot through menu_slot and
// answer with a failure value when it names no used slot. Menus are built item by item with
// append; a popup is a menu of its own, reached through the handle in its item, so searching and
// freeing recurse. LoadMenu and LoadIcon find nothing until the module is set in the state.
// DeleteMenu and a reverted system menu report their change through window_changed.
struct SystemItem {
    const char* text;
    WPARAM command;
};

// A new window's system menu; 0 marks the separator.
constexpr SystemItem system_items[] = {
    {"&Restore", SC_RESTORE},
    {"&Move", SC_MOVE},
    {"&Size", SC_SIZE},
    {"Mi&nimize", SC_MINIMIZE},
    {"Ma&ximize", SC_MAXIMIZE},
    {nullptr, 0},
    {"&Close", SC_CLOSE},
    {"Nex&t Window", SC_NEXTWINDOW},
    {"&Previous Window", SC_PREVWINDOW},
};

// Takes a free menu slot and clears it, so nothing of an earlier menu shows through. The result is
// 0 when the table is full. The handle depends on the kind and index alone, so a slot used again
// gives the same handle value as before.
HMENU new_menu(HWND window) {
    State& s = state();
    const std::size_t i = free_slot(s.menus);
    if (i == max_menus) return 0;
    s.menus[i] = MenuSlot{};
    s.menus[i].used = true;
    s.menus[i].window = window;
    return make_handle(Kind::menu, static_cast<std::uint16_t>(i));
}

// Adds one item at the end and fails when the menu is unknown or full. A null text makes a
// separator. An item with a popup gets id 0, whatever id was passed, because it opens a menu and
// sends no command.
bool append(HMENU menu, const char* text, WORD id, HMENU popup) {
    MenuSlot* m = menu_slot(menu);
    if (m == nullptr || m->count == max_menu_items) {
        return false;
    }
    MenuItem& item = m->items[m->count++];
    item = MenuItem{};
    item.separator = text == nullptr;
    copy_text(item.text, sizeof item.text, text);
    item.id = popup != 0 ? 0 : id;
    item.popup = popup;
    return true;
}

// Frees the item's popup first, while its handle is still in the array, then closes the gap. With
// 4 items and position 1, items 2 and 3 move to 1 and 2 and the count becomes 3. The caller must
// make sure that position is below the count.
void remove_at(MenuSlot& m, std::uint8_t position) {
    free_menu(m.items[position].popup);
    for (std::uint8_t i = position; i + 1 < m.count; ++i) {
        m.items[i] = m.items[i + 1];
    }
    --m.count;
}

// Searches depth first and removes the first item with this id. Popup items are entered but not
// matched themselves, and separators are skipped because they may carry id 0 like a real item. It
// returns right after the removal, so the loop does not go on over the shifted items.
bool delete_by_command(HMENU menu, WORD id) {
    MenuSlot* m = menu_slot(menu);
    if (m == nullptr) {
        return false;
    }
    for (std::uint8_t i = 0; i < m->count; ++i) {
        MenuItem& item = m->items[i];
        if (item.popup != 0) {
            if (delete_by_command(item.popup, id)) {
                return true;
            }
        } else if (!item.separator && item.id == id) {
            remove_at(*m, i);
            return true;
        }
    }
    return false;
}

// Gives 0 to 15 for a hex digit in either case ('b' is 1 + 10 = 11) and -1 for anything else,
// which icon_to_pixels takes as a transparent pixel.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The stock cursors have no slot behind them; SetCursor knows them by comparing handle values.
constexpr HCURSOR arrow_cursor = make_handle(Kind::cursor, 0);
constexpr HCURSOR wait_cursor = make_handle(Kind::cursor, 1);

}  // namespace

MenuSlot* layer::menu_slot(HMENU menu) { return used_slot(state().menus, menu, Kind::menu); }

HMENU layer::create_system_menu(HWND window) {
    HMENU menu = new_menu(window);
    for (const SystemItem& item : system_items) {
        append(menu, item.text, item.command, 0);
    }
    return menu;
}

// Frees a menu with all the popups below it. A handle without a used slot is ignored, which also
// ends the recursion at items that have no popup.
void layer::free_menu(HMENU menu) {
    MenuSlot* m = menu_slot(menu);
    if (m == nullptr) {
        return;
    }
    m->used = false;  // first, so that a menu listed twice is freed once
    for (std::uint8_t i = 0; i < m->count; ++i) {
        free_menu(m->items[i].popup);
    }
    *m = MenuSlot{};
}

// Follows the same matching rules as delete_by_command, so an id offered here is one that
// DeleteMenu can find by command.
bool layer::menu_offers(HMENU menu, WORD id) {
    const MenuSlot* m = menu_slot(menu);
    if (m == nullptr) {
        return false;
    }
    for (std::uint8_t i = 0; i < m->count; ++i) {
        const MenuItem& item = m->items[i];
        if (item.popup != 0 ? menu_offers(item.popup, id) : (!item.separator && item.id == id)) {
            return true;
        }
    }
    return false;
}

// Builds a bar from the first template of this name. Rows that name the same popup share it: two
// rows under "&File" give one bar item with two entries. The result is the whole menu or 0, with
// everything made so far freed again.
HMENU LoadMenu(HINSTANCE /*instance*/, LPCSTR name) {
    const ModuleDefinition* module = state().module;
    if (module == nullptr || name == nullptr) {
        return 0;
    }
    for (const MenuTemplate& t : module->menus) {
        if (!same_name(t.name, name)) {
            continue;
        }
        HMENU bar = new_menu(0);
        if (bar == 0) {
            return 0;
        }
        for (const MenuTemplateItem& row : t.items) {
            // The row's popup: the one of that name made for an earlier row, or a new one.
            HMENU popup = 0;
            MenuSlot* b = menu_slot(bar);
            for (std::uint8_t i = 0; i < b->count; ++i) {
                if (b->items[i].popup != 0 && std::strcmp(b->items[i].text, row.popup) == 0) {
                    popup = b->items[i].popup;
                }
            }
            if (popup == 0) {
                popup = new_menu(0);
                if (popup == 0 || !append(bar, row.popup, 0, popup)) {
                    // The popup is not in the bar yet, so freeing the bar alone would leave its
                    // slot in use.
                    free_menu(popup);
                    free_menu(bar);
                    return 0;
                }
            }
            if (!append(popup, row.text, row.id, 0)) {
                // Here the popup already hangs in the bar and is freed along with it.
                free_menu(bar);
                return 0;
            }
        }
        return bar;
    }
    return 0;
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
    WindowSlot* w = window_slot(window);
    if (w == nullptr || !(w->style & WS_SYSMENU)) {
        return 0;
    }
    if (revert) {
        // The old menu goes first, so its slots are free for the new one even when the table is
        // full. Handles to popups of the old menu must not be used after this.
        free_menu(w->system_menu);
        w->system_menu = create_system_menu(window);
        window_changed(window);
        return 0;
    }
    return w->system_menu;
}

// By position, only the items of this very menu count; by command, its popups are searched too.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    MenuSlot* m = menu_slot(menu);
    if (m == nullptr) {
        return FALSE;
    }
    bool deleted = false;
    if (flags & MF_BYPOSITION) {
        // The range is checked before the cast, since an item of 256 would otherwise become
        // position 0.
        if (item < m->count) {
            remove_at(*m, static_cast<std::uint8_t>(item));
            deleted = true;
        }
    } else {
        deleted = delete_by_command(menu, item);
    }
    if (!deleted) {
        return FALSE;
    }
    // The desktops show menus as a whole: tell them about every window.
    State& s = state();
    for (std::size_t i = 0; i < max_windows; ++i) {
        if (s.windows[i].used) {
            window_changed(make_handle(Kind::window, static_cast<std::uint16_t>(i)));
        }
    }
    return TRUE;
}

WORD menu_item_count(HMENU menu) {
    const MenuSlot* m = menu_slot(menu);
    return m == nullptr ? 0 : m->count;
}

// Leaves the view untouched on failure. The text points into the menu's own slot, so it must be
// read before the menu is changed or freed.
bool menu_item(HMENU menu, WORD position, MenuItemView& view) {
    const MenuSlot* m = menu_slot(menu);
    if (m == nullptr || position >= m->count) {
        return false;
    }
    const MenuItem& item = m->items[position];
    view.text = item.separator ? nullptr : item.text;
    view.id = item.id;
    view.popup = item.popup;
    return true;
}

// ---- Icons ------------------------------------------------------------------------------

void icon_to_pixels(const IconTemplate& t, std::span<std::uint32_t, icon_side * icon_side> pixels) {
    for (std::size_t y = 0; y < icon_side; ++y) {
        const char* row = t.rows[y];
        bool ended = row == nullptr;
        for (std::size_t x = 0; x < icon_side; ++x) {
            // Once a row has ended it stays ended, so nothing is read past its terminating zero;
            // the rest of a short or missing row is transparent.
            ended = ended || row[x] == '\0';
            int colour = ended ? -1 : hex_digit(row[x]);
            COLORREF c = colour < 0 ? 0 : t.colours[static_cast<std::size_t>(colour)];
            // COLORREF holds red in the low byte, the pixel holds it in the third. 0x000080FF (red
            // FF, green 80, blue 00) becomes 0xFF8000, and 0xFFFF8000 with the opaque alpha below.
            std::uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            pixels[y * icon_side + x] = colour < 0 ? 0u : (0xFF000000u | rgb);
        }
    }
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    State& s = state();
    if (instance == 0 || s.module == nullptr || name == nullptr) {
        return 0;  // the layer has no stock icons
    }
    for (const IconTemplate& t : s.module->icons) {
        if (!same_name(t.name, name)) {
            continue;
        }
        // An icon loaded before is handed out again.
        for (std::size_t i = 0; i < max_icons; ++i) {
            // The template's address identifies the icon, so the module's tables must stay in
            // place while icons are in use.
            if (s.icons[i].used && s.icons[i].source == &t) {
                return make_handle(Kind::icon, static_cast<std::uint16_t>(i));
            }
        }
        const std::size_t i = free_slot(s.icons);
        if (i == max_icons) {
            return 0;
        }
        IconSlot& icon = s.icons[i];
        icon.used = true;
        icon.source = &t;
        icon_to_pixels(t, icon.pixels);
        return make_handle(Kind::icon, static_cast<std::uint16_t>(i));
    }
    return 0;
}

// The pointer leads into the icon's slot and is null for an unknown handle.
const std::uint32_t* icon_pixels(HICON icon) {
    const IconSlot* i = used_slot(state().icons, icon, Kind::icon);
    return i != nullptr ? i->pixels.data() : nullptr;
}

// ---- Cursors ------------------------------------------------------------------------------

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (instance != 0 || name == nullptr) {
        return 0;  // the module has no cursors of its own
    }
    if (std::strcmp(name, IDC_ARROW) == 0) {
        return arrow_cursor;
    }
    if (std::strcmp(name, IDC_WAIT) == 0) {
        return wait_cursor;
    }
    return 0;
}

// An unknown handle changes nothing and gives back the current cursor. 0 is stored as "no cursor",
// but the desktop is not told of it.
HCURSOR SetCursor(HCURSOR cursor) {
    State& s = state();
    if (cursor != 0 && cursor != arrow_cursor && cursor != wait_cursor) {
        return s.cursor;
    }
    HCURSOR previous = s.cursor;
    s.cursor = cursor;
    if (cursor != 0 && s.desktop != nullptr) {
        s.desktop->set_cursor(cursor == wait_cursor ? StockCursor::wait : StockCursor::arrow);
    }
    return previous;
}
