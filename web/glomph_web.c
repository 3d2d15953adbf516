/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The page's way into the engine: one call that reduces a PNG or BMP file
 * held in the module's memory and encodes the result, through the C API
 * alone, and gives back a record the worker reads with fixed offsets. A
 * record, rather than the API's own structures, so that the JavaScript side
 * depends on nothing but the layout written down here. */
#include <glomph/glomph.h>

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* What the worker reads, at these byte offsets:
 *    0  status       int32, a glomph_status
 *    4  output       pointer to the encoded file (0 on failure)
 *    8  output_size  uint32
 *   16  values       float64[13], the report (see below)
 *  120  message      the error's line, UTF-8, NUL-terminated */
enum {
    VALUE_SIZE_IN,
    VALUE_INPUT_WIDTH,
    VALUE_INPUT_HEIGHT,
    VALUE_WIDTH,
    VALUE_HEIGHT,
    VALUE_COLOURS,
    VALUE_PALETTE_KIND,
    VALUE_KEPT,
    VALUE_QUANTISED,
    VALUE_PSNR, /* NaN when the output has no error at all */
    VALUE_SHIFT,
    VALUE_FITTING_SHIFT,
    VALUE_HAS_ALPHA,
    VALUE_COUNT
};

typedef struct web_result {
    int32_t status;
    uint8_t* output;
    uint32_t output_size;
    uint32_t unused;
    double values[VALUE_COUNT];
    char message[sizeof(((glomph_error*)0)->message)];
} web_result;

_Static_assert(offsetof(web_result, output) == 4 && offsetof(web_result, output_size) == 8,
               "the worker reads these offsets");
_Static_assert(offsetof(web_result, values) == 16 && offsetof(web_result, message) == 120,
               "the worker reads these offsets");

/* The page's options, the same for both calls below. format: -1 for the
 * input's own, else a glomph_format. */
static void fill_options(glomph_options* options, uint32_t numerator, uint32_t denominator,
                         uint32_t colours, int32_t dither) {
    glomph_options_init(options);
    options->scale_numerator = numerator;
    options->scale_denominator = denominator;
    options->colours = colours;
    options->dither = (glomph_dither)dither;
}

static void fill_report(web_result* result, const glomph_report* report) {
    double* v = result->values;
    v[VALUE_SIZE_IN] = (double)report->size_in;
    v[VALUE_INPUT_WIDTH] = report->input_width;
    v[VALUE_INPUT_HEIGHT] = report->input_height;
    v[VALUE_WIDTH] = report->width;
    v[VALUE_HEIGHT] = report->height;
    v[VALUE_COLOURS] = report->colours;
    v[VALUE_PALETTE_KIND] = report->palette_kind;
    v[VALUE_KEPT] = report->kept;
    v[VALUE_QUANTISED] = report->quantised;
    v[VALUE_PSNR] = report->has_psnr ? report->psnr : NAN;
    v[VALUE_SHIFT] = report->shift;
    v[VALUE_FITTING_SHIFT] = report->fitting_shift;
    v[VALUE_HAS_ALPHA] = report->has_alpha;
}

/* Reduces the `size` bytes at `bytes` and encodes the output. Null only
 * when not even the record could be had. */
web_result* glomph_web_reduce(const uint8_t* bytes, size_t size, uint32_t numerator, uint32_t denominator,
                              uint32_t colours, int32_t dither, int32_t format) {
    web_result* result = calloc(1, sizeof *result);
    if (result == NULL) return NULL;
    for (int i = 0; i < VALUE_COUNT; ++i) result->values[i] = NAN;

    glomph_options options;
    fill_options(&options, numerator, denominator, colours, dither);
    if (format < 0) format = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M' ? GLOMPH_BMP : GLOMPH_PNG;
    /* A BMP output holds no transparency: as glomph does, it is put on
     * white before the reduction, not after. */
    if (format == GLOMPH_BMP) {
        options.has_background = 1;
        options.background[0] = options.background[1] = options.background[2] = 255;
    }

    glomph_error error = {GLOMPH_OK, ""};
    glomph_picture* picture = NULL;
    glomph_status status = glomph_reduce_memory(bytes, size, &options, &picture, &error);
    if (status == GLOMPH_OK) {
        glomph_report report;
        glomph_picture_report(picture, &report);
        fill_report(result, &report);
        size_t output_size = 0;
        status = glomph_encode(picture, (glomph_format)format, &result->output, &output_size, &error);
        result->output_size = (uint32_t)output_size;
        glomph_free_picture(picture);
    }
    result->status = status;
    if (status != GLOMPH_OK) memcpy(result->message, error.message, sizeof result->message);
    return result;
}

void glomph_web_free(web_result* result) {
    if (result == NULL) return;
    glomph_free_bytes(result->output);
    free(result);
}

/* The most memory the reduction of the file whose first `size` bytes are
 * at `header` can take, in bytes; or -1 - status when that cannot be told
 * (the file is not a picture, is damaged, is too large), the message in
 * `message` (256 bytes). */
double glomph_web_memory_need(const uint8_t* header, size_t size, uint32_t numerator, uint32_t denominator,
                              uint32_t colours, int32_t dither, char* message) {
    glomph_options options;
    fill_options(&options, numerator, denominator, colours, dither);
    glomph_error error = {GLOMPH_OK, ""};
    uint64_t need = 0;
    glomph_status status = glomph_peak_memory_need(header, size, &options, &need, &error);
    memcpy(message, error.message, sizeof error.message);
    return status == GLOMPH_OK ? (double)need : -1.0 - status;
}

const char* glomph_web_version(void) { return glomph_version(); }
