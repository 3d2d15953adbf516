/* SPDX-License-Identifier: GPL-3.0-or-later */
/* libglomph's C API: reduces PNG and BMP screen shots 3:2, 2:1 or by any
 * P:Q with P at most 16, with exact area averages, to a palette of at most
 * 256 colours, in memory, as the glomph program does (its outputs are byte
 * for byte the program's).
 * Installed as <glomph/glomph.h>; the C++ API it is a layer over is
 * <glomph/glomph.hpp>. Link with -lglomph (pkg-config glomph, or CMake's
 * find_package(glomph) and glomph::glomph).
 *
 * A run: glomph_options_init, set the options, one glomph_reduce_* call,
 * read the picture (glomph_picture_report, _indices, _palette) or encode it
 * (glomph_write, glomph_encode), then glomph_free_picture. A caller that
 * reduces many pictures makes one glomph_workspace_new per thread and
 * passes it to the glomph_workspace_reduce_* calls instead.
 *
 * All functions are thread-safe on distinct
 * objects; the library keeps no global state, starts no thread (one
 * picture reaches several cores through the caller's glomph_run_tasks_fn),
 * installs no signal handler, and never closes a stream or descriptor it is given. No
 * C++ exception ever leaves a function of this header: a failed allocation
 * is GLOMPH_NO_MEMORY. */
#ifndef GLOMPH_GLOMPH_H
#define GLOMPH_GLOMPH_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum glomph_status {
    GLOMPH_OK = 0,
    GLOMPH_BAD_ARGUMENT = 1,    /* a null pointer or a size where one is not allowed */
    GLOMPH_BAD_OPTIONS = 2,     /* an option out of range; the message names it */
    GLOMPH_NOT_A_PICTURE = 3,   /* neither PNG nor BMP by its first bytes */
    GLOMPH_DAMAGED = 4,         /* a damaged, truncated or unsupported PNG/BMP */
    GLOMPH_TOO_LARGE = 5,       /* beyond the size limits (32768 a side, 2^28 pixels) */
    GLOMPH_NO_MEMORY = 6,
    GLOMPH_READ_FAILED = 7,     /* the read callback or FILE* reported an error */
    GLOMPH_WRITE_FAILED = 8,    /* the write callback or FILE* reported an error */
    GLOMPH_SHIFT_OVERFLOW = 9,  /* --shift N: more than 256 colours at N; report.fitting_shift tells */
    GLOMPH_BELOW_QUALITY = 10   /* reserved for a quality floor */
} glomph_status;

/* Every call's error: the status again and one line of text (UTF-8, no
 * newline), the same words the glomph program prints after "NAME: ". A
 * caller that does not want the text passes NULL. */
typedef struct glomph_error {
    glomph_status status;
    char message[256];
} glomph_error;

typedef enum glomph_dither {
    GLOMPH_DITHER_SMOOTH = 0, /* default: diffuse only where the picture is smooth */
    GLOMPH_DITHER_NONE = 1,   /* --no-dither */
    GLOMPH_DITHER_FULL = 2    /* --dither: every pixel not exact */
} glomph_dither;

typedef enum glomph_format { GLOMPH_PNG = 0, GLOMPH_BMP = 1 } glomph_format;

/* One task of a picture's work: number `task` of the batch `context` stands for. */
typedef void (*glomph_task_fn)(void* context, size_t task);
/* The caller's way to put one picture on several cores: runs
 * task(task_context, i) once for each i in 0 .. count-1, on any of its
 * threads and in any order, and returns once every one has returned. The
 * library splits a picture into tasks by its size alone, so the bytes are
 * the same however many threads run them; tasks never wait on each other,
 * so a hook that runs them one after another on the calling thread serves. */
typedef void (*glomph_run_tasks_fn)(void* context, size_t count, glomph_task_fn task,
                                    void* task_context);

typedef struct glomph_options {
    uint32_t scale_numerator;   /* the input is numerator/denominator times the   */
    uint32_t scale_denominator; /* output on each side: 3/2 default, 2/1 --half,  */
                                /* or any P/Q of at least 1 with P at most 16 in  */
                                /* lowest terms (--scale P:Q)                     */
    uint32_t colours;           /* 2 to 256, default 256 */
    glomph_dither dither;
    int32_t shift;              /* -1 (default): palette step; 0..8: clip at N; -2: auto;
                                 * clipping at scale 3/2 or 2/1 only */
    int32_t has_background;     /* nonzero: flatten transparency onto background */
    uint8_t background[3];      /* red, green, blue */
    int32_t strip;              /* nonzero: keep none of a PNG input's chunks */
    glomph_run_tasks_fn run_tasks; /* NULL (default): the picture on the calling thread;  */
    void* tasks_context;           /* a hook that returns early: GLOMPH_BAD_ARGUMENT      */
    int32_t effort;             /* a PNG output's: 1 fastest to 3 smallest, default 2 (the
                                 * program's --effort); the pixels are the same at each */
} glomph_options;

/* Fills the defaults (3:2, 256 colours, smooth dither, palette step, no
 * background: transparency kept in a PNG output, white for BMP, keep chunks,
 * no task hook, effort 2). */
void glomph_options_init(glomph_options* options);
/* GLOMPH_OK, or GLOMPH_BAD_OPTIONS with the message naming the option. */
glomph_status glomph_options_check(const glomph_options* options, glomph_error* error);

/* Reading: returns the byte count read into `buffer` (0 at the end of the
 * input), or -1 on an error. */
typedef ptrdiff_t (*glomph_read_fn)(void* context, void* buffer, size_t size);
/* Writing: returns 0 when all `size` bytes were taken, nonzero on an error. */
typedef int (*glomph_write_fn)(void* context, const void* bytes, size_t size);

typedef enum glomph_pixels {
    GLOMPH_GREY = 1, /* 1 byte a pixel */
    GLOMPH_RGB = 3,  /* red, green, blue */
    GLOMPH_RGBA = 4  /* red, green, blue, alpha (straight, not premultiplied) */
} glomph_pixels;

typedef enum glomph_palette_kind {
    GLOMPH_PALETTE_EXACT = 0,              /* every pixel its averaged colour */
    GLOMPH_PALETTE_KEPT_AND_QUANTISED = 1, /* kept entries exact, the rest quantised */
    GLOMPH_PALETTE_CLIPPED = 2             /* --shift */
} glomph_palette_kind;

typedef struct glomph_report {
    uint64_t size_in;           /* bytes of the input file (0 for raw pixels) */
    uint32_t input_width, input_height;
    uint32_t width, height;     /* the output's */
    uint32_t colours;           /* palette entries in use */
    glomph_palette_kind palette_kind;
    uint32_t kept, quantised;   /* kept-and-quantised: the two counts */
    int32_t has_psnr;           /* zero when the output has no error at all */
    double psnr;                /* dB, against the exact area averages */
    int32_t shift;              /* clipped: the shift in use; -1 otherwise */
    int32_t fitting_shift;      /* clipped: the smallest shift that fits; -1 otherwise */
    int32_t has_alpha;          /* the palette has entries that are not opaque */
} glomph_report;

/* A reduced picture; made by a glomph_reduce_* call, freed by glomph_free_picture. */
typedef struct glomph_picture glomph_picture;

/* Reduce a whole PNG or BMP file held in memory. On success *picture is a
 * new picture; on failure it is NULL and `error` says why, with one
 * exception: GLOMPH_SHIFT_OVERFLOW gives a picture that holds only its
 * report (fitting_shift in it; no indices or palette, and nothing to
 * encode), which the caller frees as any other. `options` may be NULL for
 * the defaults. The bytes need stay only for the call. */
glomph_status glomph_reduce_memory(const void* bytes, size_t size, const glomph_options* options,
                                   glomph_picture** picture, glomph_error* error);
/* The same, reading the file front to back through `read`, which is called
 * until it gives 0 or -1 (GLOMPH_READ_FAILED). */
glomph_status glomph_reduce_callback(glomph_read_fn read, void* context, const glomph_options* options,
                                     glomph_picture** picture, glomph_error* error);
/* The same from an open stream, read from where it stands; never closed. */
glomph_status glomph_reduce_stream(FILE* stream, const glomph_options* options, glomph_picture** picture,
                                   glomph_error* error);
/* Raw rows, top row first, `stride` bytes apart (at least width * layout),
 * read in place; with GLOMPH_RGBA, transparency is kept or put on the
 * background as a PNG input's is (see glomph_options_init). report.size_in
 * is 0. */
glomph_status glomph_reduce_pixels(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                                   glomph_pixels layout, const glomph_options* options,
                                   glomph_picture** picture, glomph_error* error);

void glomph_free_picture(glomph_picture* picture); /* NULL is allowed */

/* Work areas kept from one reduction for the next: a caller that reduces
 * many pictures saves allocating (and the system faulting in) the areas of
 * each, most of all for pictures of one size. A workspace serves one call
 * at a time (one per thread): a call given one that another call is using
 * (from another thread, or from within its read function) is refused with
 * GLOMPH_BAD_ARGUMENT. It holds the areas of the largest picture it has
 * served until it is freed; the pictures made in it do not need it. */
typedef struct glomph_workspace glomph_workspace;
/* A new, empty workspace, or NULL when memory runs out. */
glomph_workspace* glomph_workspace_new(void);
void glomph_workspace_free(glomph_workspace* workspace); /* NULL is allowed */

/* The glomph_reduce_* calls in the workspace's areas; a NULL workspace is
 * the plain call, which allocates its own. */
glomph_status glomph_workspace_reduce_memory(glomph_workspace* workspace, const void* bytes, size_t size,
                                             const glomph_options* options, glomph_picture** picture,
                                             glomph_error* error);
glomph_status glomph_workspace_reduce_callback(glomph_workspace* workspace, glomph_read_fn read, void* context,
                                               const glomph_options* options, glomph_picture** picture,
                                               glomph_error* error);
glomph_status glomph_workspace_reduce_stream(glomph_workspace* workspace, FILE* stream,
                                             const glomph_options* options, glomph_picture** picture,
                                             glomph_error* error);
glomph_status glomph_workspace_reduce_pixels(glomph_workspace* workspace, const uint8_t* pixels, uint32_t width,
                                             uint32_t height, size_t stride, glomph_pixels layout,
                                             const glomph_options* options, glomph_picture** picture,
                                             glomph_error* error);

/* Fills `report` with the picture's report. */
void glomph_picture_report(const glomph_picture* picture, glomph_report* report);
/* The output's palette indices, top row first, width bytes a row, no
 * padding, made at the first call (the writers do without them); they live
 * as long as the picture. NULL for a picture of a shift overflow, or when
 * memory for them runs out. */
const uint8_t* glomph_picture_indices(const glomph_picture* picture);
/* The palette: colours entries of 4 bytes each, red, green, blue, alpha;
 * `colours` (which may be NULL) is set to their number. */
const uint8_t* glomph_picture_palette(const glomph_picture* picture, uint32_t* colours);

/* Encode as a PNG (the input's kept chunks unless options.strip) or BMP,
 * through `write`, which is never closed; a PNG of a picture with no row or
 * no column is GLOMPH_BAD_ARGUMENT, as the program refuses it. A PNG input's
 * chunks after its picture data that turn out damaged are GLOMPH_DAMAGED
 * here, for a PNG output only. */
glomph_status glomph_write(const glomph_picture* picture, glomph_format format, glomph_write_fn write,
                           void* context, glomph_error* error);
/* The same into a new buffer (*bytes, *size), freed by glomph_free_bytes. */
glomph_status glomph_encode(const glomph_picture* picture, glomph_format format, uint8_t** bytes,
                            size_t* size, glomph_error* error);
/* The two with the encode's work (a big PNG's deflate, in pieces) on the
 * caller's threads through `run_tasks`, as glomph_options' hook is for a
 * reduction; NULL: the calling thread. The bytes are the same either way; a
 * hook that returns early: GLOMPH_BAD_ARGUMENT. */
glomph_status glomph_write_tasks(const glomph_picture* picture, glomph_format format, glomph_write_fn write,
                                 void* context, glomph_run_tasks_fn run_tasks, void* tasks_context,
                                 glomph_error* error);
glomph_status glomph_encode_tasks(const glomph_picture* picture, glomph_format format, uint8_t** bytes,
                                  size_t* size, glomph_run_tasks_fn run_tasks, void* tasks_context,
                                  glomph_error* error);
void glomph_free_bytes(uint8_t* bytes); /* NULL is allowed */

/* The most memory (bytes) the reduction of the picture whose first `size`
 * bytes are given (its header: 64 bytes suffice for BMP; for PNG the
 * signature and IHDR, 33 bytes) can take, for a scheduler to size a task
 * before it runs. Given every byte before the rows (a PNG's chunks up to
 * the first IDAT's length and type), it is the figure the glomph program holds in its memory budget
 * for the file; given fewer, the most that any such file can take. */
glomph_status glomph_peak_memory_need(const void* header, size_t size, const glomph_options* options,
                                      uint64_t* bytes, glomph_error* error);

/* The library's version, "1.0" for example (the glomph program's). */
const char* glomph_version(void);

#ifdef __cplusplus
}
#endif
#endif
