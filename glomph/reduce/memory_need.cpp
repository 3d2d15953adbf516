// SPDX-License-Identifier: GPL-3.0-or-later
// The terms of one file's memory need.
#include "memory_need.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "colour_pass.h"
#include "picture_limits.h"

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
// its output pixels or 2^24; a picture of P input colours (an index or grey
// level of at most 8 bits; tRNS and the background give one colour a
// value) no more than the P^4 ways of filling the four weighted cells of a
// block; an opaque grey picture no more than the grey sums.
std::uint64_t most_distinct_colours(const PictureSource& source, const PassSizes& sizes) {
    const std::uint64_t output_pixels = std::uint64_t{sizes.output_width} * sizes.output_height;
    std::uint64_t bound = std::min(output_pixels, all_colours);
    std::uint64_t input_colours = all_colours;
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder); bmp != nullptr && bmp->bit_count <= 8)
        input_colours = std::uint64_t{1} << bmp->bit_count;
    if (const auto* png = std::get_if<PngInput>(&source.decoder)) {
        constexpr std::uint8_t grey = 0;
        constexpr std::uint8_t indexed = 3;
        if (png->colour_type == indexed) input_colours = std::uint64_t{1} << png->bit_depth;
        if (png->colour_type == grey && !png->with_alpha) {
            // Each gun of a grey block is one sum of at most 9 x 255 (3:2) or 4 x 255.
            bound = std::min(bound, std::uint64_t{sum_divisor(sizes.engine)} * 255 + 1);
        }
    }
    const std::uint64_t blocks = input_colours * input_colours * input_colours * input_colours;
    if (input_colours < all_colours) bound = std::min(bound, blocks);
    return bound;
}

}  // namespace

MemoryNeed peak_memory_need(const PictureSource& source, const PictureRequest& request,
                            PictureFormat format) {
    const PassSizes sizes = pass_sizes(request.engine, source.width, source.height);
    const std::uint64_t output_pixels = std::uint64_t{sizes.output_width} * sizes.output_height;
    MemoryNeed need;
    need.decoder = decoder_need(source);
    // Rows of packed colours for one group, the first and (3:2) third sums.
    need.pass_rows = sizeof(GunSums) * (std::uint64_t{sizes.group_rows} * sizes.input_width +
                                        2 * std::uint64_t{sizes.output_width});
    need.indices = output_pixels;
    const std::uint64_t distinct = most_distinct_colours(source, sizes);
    if (request.clipping) {
        need.averaged = sizeof(std::uint32_t) * output_pixels;
        // 2^24 bits, and two lists of the distinct colours.
        need.colour_sets = all_colours / 8 + 2 * sizeof(std::uint32_t) * distinct;
    } else {
        need.averaged = sizeof(GunSums) * output_pixels;
        need.colour_sets = all_colours / 8;
        // The histogram's ranks of the set's 2^18 words, and its colours and
        // counts; the quantiser's copy of them and its own hash of them
        // (counted generously at 64 bytes a colour); the kept marks and the
        // mapping's entry of each colour; dithering's two rows of errors.
        need.palette = sizeof(std::uint32_t) * (all_colours / 64) +
                       2 * sizeof(std::uint32_t) * distinct + 64 * distinct + distinct / 8 +
                       sizeof(std::uint16_t) * distinct +
                       (request.dither ? 6 * sizeof(std::int32_t) * (sizes.output_width + 2) : 0);
    }
    // PNG: a packed row, the encoder's two rows, deflate's window and tables
    // (256 KiB at most at its largest settings) and its output buffer; BMP:
    // a padded row.
    need.writer = format == PictureFormat::png
                      ? 3 * (std::uint64_t{sizes.output_width} + 1) + (512u << 10)
                      : std::uint64_t{sizes.output_width} + 4;
    // The input stream's buffer, the output's, the decoder's record and slack.
    need.fixed = 1u << 20;
    return need;
}

namespace {

std::uint32_t big_endian_at(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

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
    const std::uint32_t width = big_endian_at(header + 16);
    const std::uint32_t height = big_endian_at(header + 20);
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
    png.raw_row_bytes = 1 + (std::size_t{width} * channels_of_type[colour_type] * depth + 7) / 8;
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
    const bool known = bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 24 || bit_count == 32;
    if (!known || width < 0 || height == INT32_MIN) return false;
    BmpInput& bmp = source.decoder.emplace<BmpInput>();
    bmp.width = source.width = static_cast<std::uint32_t>(width);
    bmp.height = source.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    bmp.bit_count = bit_count;
    bmp.stride = static_cast<std::uint32_t>((std::uint64_t{bmp.width} * bit_count + 31) / 32 * 4);
    return true;
}

}  // namespace

bool header_memory_need(const std::uint8_t* header, std::size_t size, const PictureRequest& request,
                        PictureFormat format, std::uint64_t& need, std::string& error) {
    auto source = std::make_unique<PictureSource>();
    MemoryBytes bytes{header, size};
    source->stream.reader = memory_reader(bytes);
    if (!open_picture(*source, error)) {
        // Bytes that ran out give the figure from the fixed fields, those
        // that did not are no picture the engine takes.
        const std::optional<PictureFormat> kind = format_of_magic(header, size);
        const bool ran_out = kind && bytes.position == size;
        const bool fixed = ran_out && (*kind == PictureFormat::png ? png_from_fixed_fields(header, size, *source)
                                                                   : bmp_from_fixed_fields(header, size, *source));
        if (!fixed) return false;
        if (std::string refused = refuse_picture_size(source->width, source->height); !refused.empty()) {
            error = std::move(refused);
            return false;
        }
    }
    need = peak_memory_need(*source, request, format).total();
    return true;
}
