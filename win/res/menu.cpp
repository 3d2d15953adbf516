// SPDX-License-Identifier: GPL-3.0-or-later
// The menu "WGLOMPH": the File and Help popups with their command
// identifiers, one row per item. Both desktops build the menu bar from it.
#include "wglomph.h"

namespace {

constexpr MenuTemplateItem menu_rows[] = {
    {"&File", "&Open...", cmd_open},   {"&File", "&Glomph...", cmd_reduce},
    {"&File", "&Clear...", cmd_clear}, {"&File", nullptr, 0},  // separator
    {"&File", "E&xit", cmd_exit},      {"&Help", "&About...", cmd_about},
};

}  // namespace

constinit const MenuTemplate wglomph_menu{menu_name, menu_rows};
