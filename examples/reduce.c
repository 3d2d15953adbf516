/* SPDX-License-Identifier: GPL-3.0-or-later */
/* reduce IN OUT.png: IN (PNG or BMP) reduced 3:2 to at most 256 colours.
 * cc reduce.c $(pkg-config --cflags --libs glomph) -o reduce */
#include <glomph/glomph.h>
#include <stdio.h>

static int write_file(void* file, const void* bytes, size_t size) {
    return fwrite(bytes, 1, size, file) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 3) return fprintf(stderr, "usage: reduce IN OUT.png\n"), 2;
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) return perror(argv[1]), 1;
    glomph_options options;
    glomph_options_init(&options);
    glomph_picture* picture;
    glomph_error error;
    glomph_status status = glomph_reduce_stream(in, &options, &picture, &error);
    fclose(in);
    if (status != GLOMPH_OK) return fprintf(stderr, "reduce: %s: %s\n", argv[1], error.message), 1;
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) return perror(argv[2]), glomph_free_picture(picture), 1;
    status = glomph_write(picture, GLOMPH_PNG, write_file, out, &error);
    glomph_free_picture(picture);
    if (fclose(out) != 0 || status != GLOMPH_OK) return fprintf(stderr, "reduce: %s: %s\n", argv[2], error.message), 1;
    return 0;
}
