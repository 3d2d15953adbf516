// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer.
#include "png_output.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "png_metadata.h"

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Packs one row of indices at `depth` bits, the leftmost pixel in the highest bits.
void pack_row(const std::uint8_t* indices, std::uint32_t width, std::uint8_t depth,
              std::uint8_t* packed) {
    if (depth == 8) {
        std::memcpy(packed, indices, width);
        return;
    }
    const unsigned per_byte = 8u / depth;
    std::memset(packed, 0, (std::size_t{width} * depth + 7) / 8);
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - depth * (x % per_byte + 1);
        packed[x / per_byte] = static_cast<std::uint8_t>(packed[x / per_byte] | (indices[x] << shift));
    }
}

// The output and the first error a write to it met, which is the
// failure's cause whatever state the encoder reports after it.
struct OutputSink {
    const ByteWriter& output;
    int error = 0;
};

int write_sink(spng_ctx*, void* user, void* data, std::size_t length) {
    auto& sink = *static_cast<OutputSink*>(user);
    const int error = sink.output.write(sink.output.context, data, length);
    if (error == 0) return 0;
    if (sink.error == 0) sink.error = error;
    return SPNG_IO_ERROR;
}

}  // namespace

std::string png_too_small_message(Engine engine) {
    return engine == Engine::three_to_two
               ? "too small for a PNG output: 3:2 needs at least 3 x 3 pixels"
               : "too small for a PNG output: 2:1 needs at least 2 x 2 pixels";
}

bool write_png_output(const ByteWriter& output, const ReducedPicture& picture, std::string& error,
                      const PngMetadata* kept) {
    const PassSizes& sizes = picture.sizes;
    const std::uint8_t depth = png_bit_depth(picture.colours);
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    std::vector<std::uint8_t> packed;
    try {
        packed.resize((std::size_t{sizes.output_width} * depth + 7) / 8);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    OutputSink sink{output};
    int code = context ? spng_set_png_stream(context.get(), write_sink, &sink) : SPNG_EMEM;

    spng_ihdr ihdr{sizes.output_width, sizes.output_height, depth, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
    if (code == 0) code = spng_set_ihdr(context.get(), &ihdr);
    spng_plte plte{};
    plte.n_entries = picture.colours;
    for (std::uint32_t i = 0; i < picture.colours; ++i) {
        const RgbTriple colour = picture.state.output_palette.colours[i];
        plte.entries[i] = spng_plte_entry{colour.red, colour.green, colour.blue, 255};
    }
    if (code == 0) code = spng_set_plte(context.get(), &plte);
    if (code == 0 && kept != nullptr) code = write_png_metadata(context.get(), *kept);
    // Measured on screen shots against pngquant's outputs: rows unfiltered
    // (any filter adds a tenth to palette rows; so the palette's order does
    // not matter), zlib level 7 (level 6 writes 1 % more; 8 and 9 save 2.5 %
    // more but take a third and twice again the time of the whole run).
    if (code == 0) code = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (code == 0)
        code = spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, png_compression_level);
    if (code == 0) {
        code = spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                                 SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    for (std::uint32_t y = 0; code == 0 && y < sizes.output_height; ++y) {
        const std::uint32_t stored = sizes.output_height - 1 - y;
        pack_row(picture.indices.data() + std::size_t{stored} * sizes.output_width, sizes.output_width,
                 depth, packed.data());
        code = spng_encode_row(context.get(), packed.data(), packed.size());
        if (code == SPNG_EOI && y + 1 == sizes.output_height) code = 0;
    }
    context.reset();
    if (code == 0) return true;
    if (code == SPNG_EMEM) {
        error = "out of memory";
    } else if (sink.error != 0 || code == SPNG_IO_ERROR) {
        error = std::strerror(sink.error != 0 ? sink.error : EIO);
    } else {
        error = std::string("PNG encoding failed: ") + spng_strerror(code);
    }
    return false;
}
