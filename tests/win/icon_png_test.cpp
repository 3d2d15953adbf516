// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG icon for desktop menus, read back: every pixel, colour and
// transparency, is the icon "MyIcon" of the program's icon table.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <QImage>
#include <QString>

#include "wglomph.h"

namespace {

TEST(IconPng, HoldsMyIconPixelForPixelWithItsTransparentParts) {
    const QImage written(QString::fromLocal8Bit(WGLOMPH_ICON_PNG));
    ASSERT_FALSE(written.isNull()) << WGLOMPH_ICON_PNG << " cannot be read as an image";
    ASSERT_EQ(written.width(), icon_side);
    ASSERT_EQ(written.height(), icon_side);
    ASSERT_TRUE(written.hasAlphaChannel());

    std::array<std::uint32_t, icon_side * icon_side> expected{};
    icon_to_pixels(my_icon, expected);
    int transparent = 0;
    for (int y = 0; y < icon_side; ++y) {
        for (int x = 0; x < icon_side; ++x) {
            const std::uint32_t want = expected[static_cast<std::size_t>(y) * icon_side + x];
            const QRgb got = written.pixel(x, y);
            if (qAlpha(want) == 0) {
                ++transparent;
                EXPECT_EQ(qAlpha(got), 0) << "pixel " << x << "," << y << " should be transparent";
            } else {
                EXPECT_EQ(got, want) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(transparent, 0);  // the table's '.' pixels, which the image must keep clear
}

}  // namespace
