// SPDX-License-Identifier: GPL-3.0-or-later
// The icon "MyIcon", drawn for WGLOMPH: a page of text, an arrow, and the
// same page two thirds the size. 32 x 32 pixels in 16 colours; each
// character picks a colour of the table, '.' is transparent.
#include "wglomph.h"

constinit const IconTemplate my_icon{
    icon_name,
    {{
        RGB(0, 0, 0),        // 0 black
        RGB(128, 0, 0),      // 1 dark red
        RGB(0, 128, 0),      // 2 dark green
        RGB(128, 128, 0),    // 3 olive
        RGB(0, 0, 128),      // 4 navy
        RGB(128, 0, 128),    // 5 purple
        RGB(0, 128, 128),    // 6 teal
        RGB(192, 192, 192),  // 7 light grey
        RGB(128, 128, 128),  // 8 dark grey
        RGB(255, 0, 0),      // 9 red
        RGB(0, 255, 0),      // A green
        RGB(255, 255, 0),    // B yellow
        RGB(0, 0, 255),      // C blue
        RGB(255, 0, 255),    // D magenta
        RGB(0, 255, 255),    // E cyan
        RGB(255, 255, 255),  // F white
    }},
    // The rows are the picture, one string a row.
    // clang-format off
    {{
        "000000000000000000..............",
        "0444444444444444408.............",
        "0FFFFFFFFFFFFFFFF08.............",
        "0FFFFFFFFFFFFFFFF08.............",
        "0FCCCCCCCCCCCCFFF08.............",
        "0FFFFFFFFFFFFFFFF08.............",
        "0FCCCCCCCCCFFFFFF08.9999999.....",
        "0FFFFFFFFFFFFFFFF08.9999999.....",
        "0FCCCCCCCCCCCCCFF08......99.....",
        "0FFFFFFFFFFFFFFFF08......99.....",
        "0FCCCCCCCFFFFFFFF08......99.....",
        "0FFFFFFFFFFFFFFFF08......99.....",
        "0FCCCCCCCCCCCFFFF08......99.....",
        "0FFFFFFFFFFFFFFFF08......99.....",
        "0FCCCCCCCCFFFFFFF08..9999999999.",
        "0FFFFFFFFFFFFFFFF08...99999999..",
        "0FFFFFFFFFFFFFFFF08....999999...",
        "0000000000000000008.....9999....",
        ".888888888888888888......99.....",
        "................................",
        "....................000000000000",
        "....................044444444440",
        "....................0FFFFFFFFFF0",
        "....................0FCCCCCCCFF0",
        "....................0FFFFFFFFFF0",
        "....................0FCCCCCFFFF0",
        "....................0FFFFFFFFFF0",
        "....................0FCCCCCCCCF0",
        "....................0FFFFFFFFFF0",
        "....................0FCCCCFFFFF0",
        "....................0FFFFFFFFFF0",
        "....................000000000000",
    }},
    // clang-format on
};
