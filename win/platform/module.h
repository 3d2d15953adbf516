// SPDX-License-Identifier: GPL-3.0-or-later
// A program as the layer runs it: its entry point and its resources (menus
// by name as flat tables, icons by name as 32 x 32 pictures of 16 colours),
// and run_module, which starts the entry point on a desktop.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "windows.h"

class Desktop;

using ProgramEntry = WORD (*)(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line,
                              WORD show);

// One row of a menu resource: the popup it belongs to, the item's text and
// its command identifier. A row with no text (nullptr) is a separator.
struct MenuTemplateItem {
    const char* popup;
    const char* text;
    WORD id;
};

struct MenuTemplate {
    const char* name;
    std::span<const MenuTemplateItem> items;
};

inline constexpr std::uint8_t icon_side = 32;

// A 32 x 32 icon in 16 colours: each row is 32 characters, '0'..'9' and
// 'A'..'F' choose a colour of the table, '.' leaves the pixel transparent.
struct IconTemplate {
    const char* name;
    std::array<COLORREF, 16> colours;
    std::array<const char*, icon_side> rows;
};

// The icon's pixels, top row first, 0xAARRGGBB (alpha 0 where transparent).
void icon_to_pixels(const IconTemplate& icon, std::span<std::uint32_t, icon_side * icon_side> pixels);

struct ModuleDefinition {
    const char* name;
    ProgramEntry entry;
    std::span<const MenuTemplate> menus;
    std::span<const IconTemplate> icons;
};

struct ModuleStart {
    // Non-zero: start as a further instance of a module that ran before on
    // this layer; the window classes it registered stay registered.
    HINSTANCE previous_instance = 0;
    // What WinMain receives as its command line (null counts as empty).
    const char* command_line = "";
    WORD show = SW_SHOWNORMAL;
};

// Lays the model out afresh (keeping the registered classes for a further
// instance), runs the module's entry point on the desktop and gives its exit
// code. The model's state stays readable (model.h) until the next run.
int run_module(Desktop& desktop, const ModuleDefinition& module, const ModuleStart& start = {});

// The instance handle of the module now running (0 outside run_module).
HINSTANCE current_instance();
