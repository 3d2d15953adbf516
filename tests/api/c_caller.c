/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The C API called from C, as its users call it: the header compiles as C,
 * and a C caller may give an enum any int, which the tests try. */
#include <glomph/glomph.h>

glomph_status reduce_pixels_from_c(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                                   int layout, glomph_picture** picture, glomph_error* error) {
    return glomph_reduce_pixels(pixels, width, height, stride, (glomph_pixels)layout, NULL, picture, error);
}

glomph_status encode_from_c(const glomph_picture* picture, int format, uint8_t** bytes, size_t* size,
                            glomph_error* error) {
    return glomph_encode(picture, (glomph_format)format, bytes, size, error);
}
