// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for libglomph's C API: the input is a whole PNG or BMP file
// (or raw rows) followed by two bytes of settings, taken the way a caller
// of the library would take it, and every answer is checked against what
// the header promises.
//
// The first settings byte: bits 0-1 the way in (0 memory, 1 a read
// callback giving at most 3 bytes a call and failing at the byte the second
// settings byte names when bit 7 is set, 2 the bytes as raw rows of the
// second byte's width, 3 memory with the 2:1 scale), bits 2-4 the colour
// step (0-4: the palette step with 256, 2, 16, 255 or 3 colours; 5: shift
// 2; 6: shift 5; 7: the smallest fitting shift), bit 5 a black background,
// bit 6 strip. The second: the raw rows' width (1 to 128) and layout
// (bits 0-1: grey, RGB, RGBA), or the callback's failing byte (times 64).
//
// Checks: a failure has its status and a message of one line; a picture's
// indices are within its palette and its sizes those of its engine; it
// encodes as BMP, and as PNG unless it has no row or column; the memory
// need from the file's first 33 or 54 bytes is never below the whole
// file's. A broken rule prints what broke and aborts.
#include <glomph/glomph.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

[[noreturn]] void stop(const char* what) {
    std::fprintf(stderr, "fuzz_api: %s\n", what);
    std::abort();
}

void require(bool kept, const char* what) {
    if (!kept) stop(what);
}

struct Reading {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
    std::size_t fail_at;
};

std::ptrdiff_t read_some(void* context, void* buffer, std::size_t size) {
    auto& reading = *static_cast<Reading*>(context);
    if (reading.at >= reading.fail_at) return -1;
    std::size_t given = reading.size - reading.at;
    if (given > size) given = size;
    if (given > 3) given = 3;
    std::memcpy(buffer, reading.bytes + reading.at, given);
    reading.at += given;
    return static_cast<std::ptrdiff_t>(given);
}

void check_error(glomph_status status, const glomph_error& error) {
    require(status > GLOMPH_OK && status <= GLOMPH_BELOW_QUALITY, "status out of range");
    require(error.status == status, "error's status differs");
    const std::size_t length = strnlen(error.message, sizeof error.message);
    require(length > 0 && length < sizeof error.message, "message empty or not ended");
    require(std::strchr(error.message, '\n') == nullptr, "message of more than one line");
}

void check_picture(const glomph_picture* picture, const glomph_options& options) {
    glomph_report report;
    glomph_picture_report(picture, &report);
    // Clipping keeps the console reducers' whole blocks; the palette step
    // rounds the side over the scale to the nearest, at least one pixel.
    const std::uint32_t p = options.scale_numerator, q = options.scale_denominator;
    const auto side = [&](std::uint32_t input) -> std::uint32_t {
        if (options.shift != -1) return input / p * q;
        const std::uint32_t rounded = static_cast<std::uint32_t>((2ull * input * q + p) / (2ull * p));
        return rounded == 0 ? 1 : rounded;
    };
    require(report.width == side(report.input_width), "output width");
    require(report.height == side(report.input_height), "output height");
    std::uint32_t colours = 0;
    const std::uint8_t* palette = glomph_picture_palette(picture, &colours);
    const std::uint8_t* indices = glomph_picture_indices(picture);
    require(colours == report.colours && colours <= 256, "palette size");
    const std::size_t pixels = std::size_t{report.width} * report.height;
    require(pixels == 0 || (colours > 0 && palette != nullptr && indices != nullptr), "pixels without colours");
    if (options.shift == -1) require(colours <= options.colours, "more colours than asked for");
    for (std::size_t i = 0; i < pixels; ++i) require(indices[i] < colours, "index past the palette");

    for (const glomph_format format : {GLOMPH_BMP, GLOMPH_PNG}) {
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        glomph_error error;
        const glomph_status status = glomph_encode(picture, format, &bytes, &size, &error);
        if (format == GLOMPH_PNG && pixels == 0) {
            require(status == GLOMPH_BAD_ARGUMENT, "PNG of no pixels not refused");
        } else if (status != GLOMPH_OK) {
            // Only a PNG input's chunks after its picture data can fail here.
            require(format == GLOMPH_PNG && status == GLOMPH_DAMAGED, "encoding failed");
        } else {
            require(size >= 8 && bytes != nullptr, "encoding gave nothing");
        }
        glomph_free_bytes(bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t first = data[size - 2];
    const std::uint8_t second = data[size - 1];
    size -= 2;
    glomph_options options;
    glomph_options_init(&options);
    const int way = first & 3;
    if (way == 3) options.scale_numerator = 2, options.scale_denominator = 1;
    const int step = (first >> 2) & 7;
    constexpr std::uint32_t palette_sizes[] = {256, 2, 16, 255, 3};
    if (step <= 4) options.colours = palette_sizes[step];
    if (step == 5) options.shift = 2;
    if (step == 6) options.shift = 5;
    if (step == 7) options.shift = -2;
    if ((first & 32) != 0) options.has_background = 1;  // black
    options.strip = (first & 64) != 0 ? 1 : 0;
    require(glomph_options_check(&options, nullptr) == GLOMPH_OK, "valid options refused");

    glomph_picture* picture = nullptr;
    glomph_error error;
    glomph_status status;
    if (way == 1) {
        Reading reading{data, size, 0, (first & 128) != 0 ? std::size_t{second} * 64 : SIZE_MAX};
        status = glomph_reduce_callback(read_some, &reading, &options, &picture, &error);
    } else if (way == 2) {
        const std::uint32_t width = (second & 127u) + 1;
        constexpr glomph_pixels layouts[] = {GLOMPH_GREY, GLOMPH_RGB, GLOMPH_RGBA, GLOMPH_RGB};
        const glomph_pixels layout = layouts[(second >> 5) & 3];
        const std::size_t stride = std::size_t{width} * layout;
        const auto height = static_cast<std::uint32_t>(size / stride);
        status = glomph_reduce_pixels(data, width, height, stride, layout, &options, &picture, &error);
    } else {
        status = glomph_reduce_memory(data, size, &options, &picture, &error);
    }
    if (status == GLOMPH_OK) {
        require(picture != nullptr, "no picture");
        check_picture(picture, options);
    } else {
        check_error(status, error);
        require((status == GLOMPH_SHIFT_OVERFLOW) == (picture != nullptr), "a failure's picture");
    }
    glomph_free_picture(picture);

    if (way == 0 || way == 3) {
        std::uint64_t whole = 0, prefix = 0;
        const bool png = size >= 8 && data[0] == 0x89;
        const std::size_t fixed = png ? 33 : 54;
        if (glomph_peak_memory_need(data, size, &options, &whole, nullptr) == GLOMPH_OK && size >= fixed &&
            glomph_peak_memory_need(data, fixed, &options, &prefix, nullptr) == GLOMPH_OK) {
            require(prefix >= whole, "the header's memory need is below the file's");
        }
    }
    return 0;
}
