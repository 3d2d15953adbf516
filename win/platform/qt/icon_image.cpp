// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's icons as Qt images.
#include "icon_image.h"

QImage icon_image(std::span<const std::uint32_t, icon_side * icon_side> pixels) {
    const QImage view(reinterpret_cast<const uchar*>(pixels.data()), icon_side, icon_side, icon_side * 4,
                      QImage::Format_ARGB32);
    return view.copy();  // the image keeps no pointer to the pixels
}
