// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for glomph's inputs through its reduction: the input is a
// whole PNG or BMP file in memory followed by one byte of settings. The
// file is read as glomph reads a file (front to back), reduced, and the
// result is checked against the rules every reduction keeps; then it is
// written as PNG (decoded again by libspng and compared pixel for pixel)
// and as BMP (its length and header checked).
//
// The settings byte: bit 0 the 2:1 engine, bits 1-4 the colour step (0 to
// 8: clipping at that shift, 9: clipping at the smallest that fits, 10 and
// up: the palette step with 256, 2, 16, 64, 255 or 3 entries), bit 5 a
// black background, bit 6 the file's length known (as for a regular file,
// whose length bounds what its header may claim; else it is read as from a
// pipe), bit 7 dithering in the palette step (of every pixel not exact
// with an even colour step, of the smooth ones with an odd one). In the
// palette step, a byte before the settings byte of 128 or more gives the
// scale instead of bit 0: P:Q from its low four bits (P - 1) and the three
// above them (Q - 1), the smaller over the larger, in lowest terms; bit 5
// then keeps transparency instead of giving a black background (PNG output
// only).
//
// A broken rule prints what broke and aborts.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bmp_output.h"
#include "picture_source.h"
#include "png_output.h"
#include "reduction.h"

using namespace glomph;

namespace {

[[noreturn]] void stop(const char* what) {
    std::fprintf(stderr, "fuzz_glomph: %s\n", what);
    std::abort();
}

void require(bool kept, const char* what) {
    if (!kept) stop(what);
}

// The palette step: entries distinct and in use, exact pixels on their own
// colour, and (without dithering) the others on a nearest entry, checked
// against every entry for the first pixels.
void check_palette_step(const ReducedPicture& picture, const PictureRequest& request,
                        const PictureWork& work) {
    const std::size_t pixels = picture.indices.size();
    require(picture.colours <= request.colours &&
                picture.colours == count_output_colours(picture.output_palette),
            "colour count");
    require(pixels == 0 || picture.colours > 0, "pixels without colours");
    const auto& colours = picture.output_palette.colours;
    // An entry as a rounded colour: its transparency in the top byte.
    const auto key = [&](std::uint8_t i) {
        return std::uint32_t{picture.transparency[i]} << 24 | pack_averaged(colours[i]);
    };
    std::set<std::uint32_t> entries;
    for (std::uint32_t i = 0; i < picture.colours; ++i) {
        require(entries.insert(key(static_cast<std::uint8_t>(i))).second, "palette entry repeated");
        require(picture.transparency[i] != 255 || pack_averaged(colours[i]) == 0,
                "transparent entry not black");
    }
    require(picture.palette != PaletteOrigin::kept_and_quantised ||
                picture.kept + picture.quantised == picture.colours,
            "kept and quantised do not make the palette");
    const auto divisor = static_cast<std::uint16_t>(sum_divisor(request.scale));
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t index = picture.indices.data()[i];
        require(index < picture.colours, "index past the palette");
        const GunSums sum = work.pass.sums.data()[i];
        for (unsigned shift = 0; shift < 64; shift += 16)
            require(((sum >> shift) & 0xFFFF) <= 255u * divisor, "block sum past the top level");
        const std::uint32_t rounded = rounded_colour(sum, divisor);
        if (picture.palette == PaletteOrigin::exact || entries.count(rounded) != 0) {
            require(key(index) == rounded, "exact pixel not on its colour");
            continue;
        }
        if (request.dither != Dithering::none || i >= 4096) continue;
        const auto distance = [&](std::uint32_t e) {
            const auto lane = [&](unsigned shift, std::uint8_t level) {
                const std::int64_t d =
                    static_cast<std::int64_t>((sum >> shift) & 0xFFFF) - level * divisor;
                return d * d;
            };
            const RgbTriple c = colours[e];
            return lane(0, c.red) + lane(16, c.green) + lane(32, c.blue) + lane(48, picture.transparency[e]);
        };
        for (std::uint32_t e = 0; e < picture.colours; ++e)
            require(distance(index) <= distance(e), "pixel not on a nearest entry");
    }
}

void check_reduction(const ReducedPicture& picture, const PictureRequest& request,
                     const PictureWork& work) {
    const std::size_t pixels =
        std::size_t{picture.sizes.blocks.output_width} * picture.sizes.blocks.output_height;
    require(picture.indices.size() == pixels, "indices do not fill the output");
    if (!request.clipping) {
        require(!picture.overflow, "overflow without clipping");
        require(
            picture.sizes.blocks.output_width == scaled_side(picture.sizes.input_width, request.scale) &&
                picture.sizes.blocks.output_height ==
                    scaled_side(picture.sizes.input_height, request.scale),
            "output size not the input's over the scale");
        check_palette_step(picture, request, work);
        return;
    }
    if (picture.overflow) {
        require(request.shift && *request.shift < picture.fitting_shift,
                "overflow at a shift that fits");
        return;
    }
    const std::int16_t shift = picture.clip_shift;
    require(shift >= picture.fitting_shift, "mapped at a shift that does not fit");
    if (!request.shift) require(shift == picture.fitting_shift, "default shift is not the smallest");
    require(!request.shift || shift == *request.shift, "mapped at a shift not asked for");
    require(picture.colours <= 256 && picture.colours == count_output_colours(picture.output_palette),
            "colour count");
    require(pixels == 0 || picture.colours > 0, "pixels without colours");
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < picture.colours; ++i) {
        const RgbTriple c = picture.output_palette.colours[i];
        require(clip_colour(c, shift) == c, "palette entry not clipped");
        require(seen.insert(palette_key(c)).second, "palette entry repeated");
    }
    std::uint8_t next_new = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t index = picture.indices.data()[i];
        require(index < picture.colours, "index past the palette");
        require(index <= next_new, "entries not in the order met");
        if (index == next_new && next_new < 255) ++next_new;
    }
}

void check_png_output(const ReducedPicture& picture) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    require(write_png_output(buffer_writer(bytes), picture, error), "PNG output failed");
    const auto* buffer = bytes.data();
    const std::size_t size = bytes.size();

    spng_ctx* context = spng_ctx_new(0);
    require(context != nullptr && spng_set_png_buffer(context, buffer, size) == 0, "PNG reread setup");
    spng_ihdr ihdr{};
    require(spng_get_ihdr(context, &ihdr) == 0, "PNG reread header");
    require(ihdr.width == picture.sizes.blocks.output_width &&
                ihdr.height == picture.sizes.blocks.output_height,
            "PNG size");
    require(ihdr.bit_depth == png_bit_depth(picture.colours), "PNG bit depth");
    std::vector<std::uint8_t> rgba(std::size_t{ihdr.width} * ihdr.height * 4);
    require(spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0,
            "PNG reread pixels");
    spng_ctx_free(context);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        for (std::uint32_t x = 0; x < ihdr.width; ++x) {
            const std::size_t stored = std::size_t{ihdr.height - 1 - y} * ihdr.width + x;
            const std::uint8_t index = picture.indices.data()[stored];
            const RgbTriple c = picture.output_palette.colours[index];
            const unsigned alpha = 255u - picture.transparency[index];
            const std::uint8_t* p = rgba.data() + (std::size_t{y} * ihdr.width + x) * 4;
            require(p[0] == divided_by_alpha(c.red, alpha) && p[1] == divided_by_alpha(c.green, alpha) &&
                        p[2] == divided_by_alpha(c.blue, alpha) && p[3] == alpha,
                    "PNG pixel differs");
            require(alpha != 0 || (c.red == 0 && c.green == 0 && c.blue == 0),
                    "transparent entry not black");
        }
    }
}

void check_bmp_output(const ReducedPicture& picture, const CarriedBmpFields& carried) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    require(write_bmp_output(buffer_writer(bytes), carried, picture, error), "BMP output failed");
    const auto* buffer = bytes.data();
    const std::size_t size = bytes.size();
    const std::size_t stride = (std::size_t{picture.sizes.blocks.output_width} + 3) / 4 * 4;
    require(size == 1078 + stride * picture.sizes.blocks.output_height, "BMP length");
    std::uint32_t file_size;
    std::memcpy(&file_size, buffer + 2, 4);
    require(file_size == size, "BMP bfSize");
    std::uint32_t important;
    std::memcpy(&important, buffer + 50, 4);
    require(important == picture.colours, "BMP colours in use");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t settings = data[size - 1];
    PictureRequest request;
    request.scale = (settings & 1) != 0 ? ScaleRatio{2, 1} : ScaleRatio{3, 2};
    const int step = (settings >> 1) & 15;
    constexpr std::uint16_t palette_sizes[] = {256, 2, 16, 64, 255, 3};
    request.clipping = step <= 9;
    if (!request.clipping && size >= 2 && data[size - 2] >= 128) {
        std::uint32_t p = 1 + (data[size - 2] & 15u);
        std::uint32_t q = 1 + ((data[size - 2] >> 4) & 7u);
        if (q > p) std::swap(p, q);
        const std::uint32_t common = std::gcd(p, q);
        request.scale = ScaleRatio{p / common, q / common};
    }
    if (step <= 8) request.shift = static_cast<std::int16_t>(step);
    if (step >= 10) request.colours = palette_sizes[step - 10];
    request.dither = (settings & 128) == 0 ? Dithering::none
                     : step % 2 == 0       ? Dithering::every
                                           : Dithering::smooth;

    auto source = std::make_unique<PictureSource>();
    const bool scaled = !request.clipping && size >= 2 && data[size - 2] >= 128;
    if ((settings & 32) != 0 && scaled) source->keeps_alpha = true;
    if ((settings & 32) != 0 && !scaled) source->background = RgbTriple{0, 0, 0};
    // fmemopen of no bytes is refused; an empty file reads from a one-byte buffer cut to none.
    source->stream.file =
        fmemopen(const_cast<std::uint8_t*>(size > 1 ? data : &settings), size > 1 ? size - 1 : 1, "rb");
    if (source->stream.file == nullptr) return 0;
    if (size == 1) std::fgetc(source->stream.file);
    if ((settings & 64) != 0) source->stream.file_size = size - 1;
    std::string error;
    if (!open_picture(*source, error)) {
        require(!error.empty(), "refused without a reason");
        return 0;
    }
#ifdef GLOMPH_LIBFUZZER
    // Large claimed sizes only repeat what small ones check, slowly.
    if (std::uint64_t{source->width} * source->height > (1u << 22)) return 0;
#endif
    static PictureWork work;  // kept from input to input, as a worker keeps it from file to file
    const ReducedPicture* picture = &work.picture;
    if (!reduce_picture(*source, request, work, error)) {
        require(!error.empty(), "failed without a reason");
        return 0;
    }
    check_reduction(*picture, request, work);
    if (picture->overflow) return 0;
    if (picture->sizes.blocks.output_width > 0 && picture->sizes.blocks.output_height > 0)
        check_png_output(*picture);
    if (!source->keeps_alpha) check_bmp_output(*picture, carried_fields(*source));
    return 0;
}
