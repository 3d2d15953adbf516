// The terms of one file's memory need.
#include "memory_need.h"

#include <algorithm>

#include "colour_pass.h"

namespace {

std::uint64_t decoder_need(const PictureSource& source) {
    if (const auto* png = std::get_if<PngInput>(&source.decoder)) return png_decoder_need(*png);
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder))
        return std::uint64_t{bmp->stride} + bmp->width;  // a stored row and its indices
    return 0;
}

}  // namespace

MemoryNeed peak_memory_need(const PictureSource& source, Engine engine, PictureFormat format) {
    const PassSizes sizes = pass_sizes(engine, source.width, source.height);
    const std::uint64_t output_pixels = std::uint64_t{sizes.output_width} * sizes.output_height;
    MemoryNeed need;
    need.decoder = decoder_need(source);
    // Rows of packed colours for one group, the first and (3:2) third sums.
    need.pass_rows = sizeof(GunSums) * (std::uint64_t{sizes.group_rows} * sizes.input_width +
                                        2 * std::uint64_t{sizes.output_width});
    need.averaged = sizeof(std::uint32_t) * output_pixels;
    need.indices = output_pixels;
    // 2^24 bits, and two lists of at most 2^24 distinct colours.
    constexpr std::uint64_t distinct_colours = std::uint64_t{1} << 24;
    need.colour_sets =
        distinct_colours / 8 + 2 * sizeof(std::uint32_t) * std::min(output_pixels, distinct_colours);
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
