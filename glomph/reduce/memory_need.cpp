// SPDX-License-Identifier: GPL-3.0-or-later
// The terms of one file's memory need.
#include "memory_need.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "colour_pass.h"
#include "picture_limits.h"
#include "bitmap_rows.h"
#include "png_format.h"

namespace glomph {

namespace {

// However many pixels, no more than 2^24 colours are distinct.
constexpr std::uint64_t all_colours = std::uint64_t{1} << 24;

std::uint64_t decoder_need(const PictureSource& source) {
    if (const auto* png = std::get_if<PngInput>(&source.decoder)) return png_decoder_need(*png);
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder))
        return std::uint64_t{bmp->stride} + bmp->width;  // a stored row and its indices
    return 0;
}

// The most distinct averaged colours the picture can give: no more than
// its output pixels or 2^24; a picture of C input colours (an index or grey
// level of at most 8 bits; tRNS and the background give one colour a
// value) no more than the C^(n x n) ways of filling the n x n input pixels
// a whole block can touch, and one more colour for each pixel of the last
// column and row, which take in more or less than a block; an opaque grey
// picture no more than the grey sums.
std::uint64_t most_distinct_colours(const PictureSource& source, const PassSizes& sizes) {
    const std::uint64_t output_pixels =
        std::uint64_t{sizes.blocks.output_width} * sizes.blocks.output_height;
    std::uint64_t bound = std::min(output_pixels, all_colours);
    std::uint64_t input_colours = all_colours;
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder); bmp != nullptr && bmp->bit_count <= 8)
        input_colours = std::uint64_t{1} << bmp->bit_count;
    if (const auto* png = std::get_if<PngInput>(&source.decoder)) {
        constexpr std::uint8_t grey = 0;
        constexpr std::uint8_t indexed = 3;
        if (png->colour_type == indexed) input_colours = std::uint64_t{1} << png->bit_depth;
        if (png->colour_type == grey && !png->with_alpha) {
            // Each gun of a grey pixel is one sum below 256 x the divisor.
            bound = std::min(bound, std::uint64_t{sum_divisor(sizes.scale)} * 256);
        }
    }
    if (input_colours < all_colours) {
        const std::uint32_t across = block_taps(sizes.scale);
        std::uint64_t blocks = 1;
        for (std::uint32_t i = 0; i < across * across && blocks < all_colours; ++i)
            blocks *= input_colours;
        const std::uint64_t edges =
            sizes.cropped ? 0 : std::uint64_t{sizes.blocks.output_width} + sizes.blocks.output_height;
        bound = std::min(bound, blocks + edges);
    }
    return bound;
}

}  // namespace

MemoryNeed source_memory_need(const PictureSource& source, const PictureRequest& request,
                              PictureFormat format, int png_effort) {
    const PassSizes sizes = pass_sizes(request.scale, request.clipping, source.width, source.height);
    const std::uint64_t output_pixels =
        std::uint64_t{sizes.blocks.output_width} * sizes.blocks.output_height;
    MemoryNeed need;
    need.decoder = decoder_need(source);
    need.pass_rows = pass_row_bytes(sizes);
    need.indices = output_pixels;
    const std::uint64_t distinct = most_distinct_colours(source, sizes);
    if (request.clipping) {
        need.averaged = sizeof(std::uint32_t) * output_pixels;
        // 2^24 bits, and two lists of the distinct colours.
        need.colour_sets = all_colours / 8 + 2 * sizeof(std::uint32_t) * distinct;
    } else {
        need.averaged = sizeof(GunSums) * output_pixels;
        need.colour_sets = all_colours / 8;
        // With transparency kept, the histogram's colours are sorted from one a run of pixels.
        if (source.keeps_alpha) need.colour_sets += sizeof(std::uint32_t) * output_pixels;
        // The histogram's ranks of the set's 2^18 words, and its colours and
        // counts; the quantiser's copy of them and its own hash of them
        // (counted generously at 64 bytes a colour); the kept marks and the
        // mapping's entry of each colour; dithering's rows of errors, two for
        // each run of rows it diffuses side by side;
        // the mapping's marks and task totals.
        need.palette =
            sizeof(std::uint32_t) * (all_colours / 64) + 2 * sizeof(std::uint32_t) * distinct +
            64 * distinct + distinct / 8 + sizeof(std::uint16_t) * distinct +
            mapping_work_bytes(sizes.blocks.output_width, sizes.blocks.output_height, request.dither);
    }
    // PNG: the writer's rows, data and compressor (png_output.h), at the
    // depth of the most colours the palette can have; BMP: a padded row.
    const auto palette_most = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(distinct, request.clipping ? 256 : request.colours));
    need.writer = format == PictureFormat::png
                      ? png_writer_need(sizes.blocks.output_width, sizes.blocks.output_height,
                                        palette_most, png_effort)
                      : std::uint64_t{sizes.blocks.output_width} + 4;
    // The input stream's buffer, the output's, the decoder's record and slack.
    need.fixed = 1u << 20;
    return need;
}

namespace {

std::uint32_t little_endian_at(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A PNG decoder's record from the signature and IHDR alone: transparency
// assumed (rows of 4 bytes a pixel) and the chunks it keeps at their limit.
bool png_from_fixed_fields(const std::uint8_t* header, std::size_t size, PictureSource& source) {
    constexpr std::size_t ihdr_end = 8 + 8 + 13;
    if (size < ihdr_end || std::memcmp(header + 12, "IHDR", 4) != 0) return false;
    const std::uint32_t width = png_u32_at(header + 16);
    const std::uint32_t height = png_u32_at(header + 20);
    const std::uint8_t depth = header[24];
    const std::uint8_t colour_type = header[25];
    constexpr unsigned channels_of_type[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colour_type > 6 || channels_of_type[colour_type] == 0 || depth == 0 || depth > 16) return false;
    PngInput& png = source.decoder.emplace<PngInput>();
    png.width = source.width = width;
    png.height = source.height = height;
    png.bit_depth = depth;
    png.colour_type = colour_type;
    png.interlaced = header[28] != 0;
    png.with_alpha = true;
    png.raw_row_bytes =
        1 + static_cast<std::size_t>(packed_row_size(width, std::uint64_t{channels_of_type[colour_type]} * depth));
    png.packed = png.interlaced && depth <= 8 && (colour_type == 3 || colour_type == 0);
    png.row_bytes = png.packed ? png.raw_row_bytes - 1 : std::size_t{width} * 4;
    png.header_bytes = std::uint64_t{1} << 40;  // past the chunk limit
    return true;
}

// A BMP decoder's record from the file header and the first 40 bytes of
// the info header.
bool bmp_from_fixed_fields(const std::uint8_t* header, std::size_t size, PictureSource& source) {
    constexpr std::size_t fixed_end = 14 + 40;
    if (size < fixed_end) return false;
    const auto width = static_cast<std::int32_t>(little_endian_at(header + 18));
    const auto height = static_cast<std::int32_t>(little_endian_at(header + 22));
    std::uint16_t bit_count;
    std::memcpy(&bit_count, header + 28, sizeof bit_count);
    const bool known =
        bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 24 || bit_count == 32;
    if (!known || width < 0 || height == INT32_MIN) return false;
    BmpInput& bmp = source.decoder.emplace<BmpInput>();
    bmp.width = source.width = static_cast<std::uint32_t>(width);
    bmp.height = source.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    bmp.bit_count = bit_count;
    bmp.stride = stored_row_size(bmp.width, bit_count);
    return true;
}

}  // namespace

bool header_memory_need(const std::uint8_t* header, std::size_t size, const PictureRequest& request,
                        PictureFormat format, std::uint64_t& need, std::string& error,
                        int png_effort) {
    auto source = std::make_unique<PictureSource>();
    MemoryBytes bytes{header, size};
    source->stream.reader = memory_reader(bytes);
    if (!open_picture(*source, error)) {
        // Bytes that ran out give the figure from the fixed fields, those
        // that did not are no picture the engine takes.
        const std::optional<PictureFormat> kind = format_of_magic(header, size);
        const bool ran_out = kind && bytes.position == size;
        const bool fixed =
            ran_out && (*kind == PictureFormat::png ? png_from_fixed_fields(header, size, *source)
                                                    : bmp_from_fixed_fields(header, size, *source));
        if (!fixed) return false;
        if (std::string refused = refuse_picture_size(source->width, source->height); !refused.empty()) {
            error = std::move(refused);
            return false;
        }
    }
    need = source_memory_need(*source, request, format, png_effort).total();
    return true;
}

}  // namespace glomph
