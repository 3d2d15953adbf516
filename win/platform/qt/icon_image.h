// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's icons as Qt images: the window's icon on the Qt desktop, and
// the PNG file of the desktop menus written from the same image.
#pragma once

#include <cstdint>
#include <span>

#include <QImage>

#include "module.h"

// A 32 x 32 icon of 0xAARRGGBB pixels (icon_to_pixels) as an image of its own.
QImage icon_image(std::span<const std::uint32_t, icon_side * icon_side> pixels);
