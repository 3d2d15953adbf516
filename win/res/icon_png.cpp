// SPDX-License-Identifier: GPL-3.0-or-later
// Build-time tool: writes the icon "MyIcon" as a 32 x 32 PNG file with
// transparency, for desktop menus (hicolor theme), through Qt's image writer.
//
// Usage: wglomph_icon_png OUTPUT.png
#include <array>
#include <cstdint>
#include <cstdio>

#include <QString>

#include "icon_image.h"
#include "wglomph.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wglomph_icon_png OUTPUT.png\n");
        return 1;
    }
    std::array<std::uint32_t, icon_side * icon_side> pixels{};
    icon_to_pixels(my_icon, pixels);
    if (!icon_image(pixels).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: the PNG file could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
