// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a PNG input row by row with libspng.
#include "png_input.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "bitmap_rows.h"
#include "engine_messages.h"
#include "picture_limits.h"

namespace {

// Ancillary chunks are kept by the decoder; none is needed, so a file may
// not make it hold more than this.
constexpr std::size_t chunk_limit = 64u << 20;

int read_stream(spng_ctx*, void* user, void* destination, std::size_t length) {
    auto& stream = *static_cast<PictureStream*>(user);
    if (read_bytes(stream, destination, length) == length) return 0;
    return read_failed(stream) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// The most bytes deflate data can expand to, per byte of it. Every code
// takes at least one bit; a literal gives one byte, and a match, which
// takes a length code and a distance code of at least one bit each, gives
// at most 258 bytes: at most 129 bytes a bit, 1032 a byte. A stored block
// gives one byte a byte, and the zlib header and checksum, the chunks'
// lengths, types and checksums and the chunks before and after only add
// bytes that expand to nothing, so a whole file of N bytes holds the
// rows of at most 1032 x N bytes of inflated data.
constexpr std::uint64_t deflate_expansion_limit = 1032;

unsigned channels_of(std::uint8_t colour_type) {
    if (colour_type == SPNG_COLOR_TYPE_TRUECOLOR) return 3;
    if (colour_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) return 2;
    if (colour_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) return 4;
    return 1;  // greyscale and palette
}

// The bytes a PNG's picture data inflates to: for each row of each pass,
// one filter byte and the row's pixels packed to whole bytes. An empty pass
// has no rows, not even their filter bytes.
std::uint64_t inflated_size(const spng_ihdr& ihdr) {
    const std::uint64_t bits = std::uint64_t{channels_of(ihdr.color_type)} * ihdr.bit_depth;
    const auto rows_size = [bits](std::uint64_t width, std::uint64_t height) {
        return width == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
    };
    if (ihdr.interlace_method == 0) return rows_size(ihdr.width, ihdr.height);
    // The seven passes: first column and row, column and row step.
    constexpr std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const auto taken = [](std::uint32_t size, std::uint32_t first, std::uint32_t step) {
        return size > first ? std::uint64_t{(size - first + step - 1) / step} : 0;
    };
    std::uint64_t total = 0;
    for (const auto& pass : passes) {
        total += rows_size(taken(ihdr.width, pass[0], pass[2]), taken(ihdr.height, pass[1], pass[3]));
    }
    return total;
}

bool fail(std::string& error, int code) {
    if (code == SPNG_ECHUNK_LIMITS) {
        error = std::string(messages::png_chunk_limits);
    } else {
        error = code == SPNG_IO_EOF ? "truncated PNG file"
                                    : std::string("damaged PNG file: ") + spng_strerror(code);
    }
    return false;
}

// The colours of a packed picture's pixel values, transparent ones put on
// the background, as the decoder gives them: palette entries with their
// tRNS alpha, or grey levels widened to 8 bits (v * 255 / (2^depth - 1))
// with the one tRNS level transparent.
bool fill_packed_colours(PngInput& png, RgbTriple background, std::string& error) {
    spng_trns trns{};
    const bool with_trns = spng_get_trns(png.context, &trns) == 0;
    const unsigned values = 1u << png.bit_depth;
    if (png.colour_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        if (int code = spng_get_plte(png.context, &plte); code != 0) return fail(error, code);
        for (unsigned i = 0; i < values; ++i) {
            // An index past the palette is black, as the decoder widens it.
            const spng_plte_entry entry = i < plte.n_entries ? plte.entries[i] : spng_plte_entry{};
            const std::uint8_t alpha = with_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            png.colours[i] = pack_over_background(entry.red, entry.green, entry.blue, alpha, background);
        }
        return true;
    }
    for (unsigned v = 0; v < values; ++v) {
        const auto grey = static_cast<std::uint8_t>(v * 255 / (values - 1));
        const std::uint8_t alpha = with_trns && trns.gray == v ? 0 : 255;
        png.colours[v] = pack_over_background(grey, grey, grey, alpha, background);
    }
    return true;
}

// Allocates the rows and starts the decoder; for an interlaced picture,
// decodes it whole.
bool start_decoding(PngInput& png, RgbTriple background, std::string& error) {
    png.started = true;
    try {
        if (png.interlaced) {
            png.whole.resize(png.row_bytes * png.height);
        } else {
            png.row.resize(png.row_bytes);
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (png.packed && !fill_packed_colours(png, background, error)) return false;
    const int format = png.packed ? SPNG_FMT_PNG : png.with_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const int flags = png.packed ? 0 : SPNG_DECODE_TRNS;
    if (png.interlaced) {
        const int code =
            spng_decode_image(png.context, png.whole.data(), png.whole.size(), format, flags);
        return code == 0 || fail(error, code);
    }
    const int code = spng_decode_image(png.context, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE);
    return code == 0 || fail(error, code);
}

}  // namespace

PngInput::~PngInput() {
    if (context != nullptr) spng_ctx_free(context);
}

bool open_png_input(PngInput& png, PictureStream& stream, std::string& error) {
    png.context = spng_ctx_new(0);
    if (png.context == nullptr) {
        error = "out of memory";
        return false;
    }
    spng_ctx* context = png.context;
    spng_set_chunk_limits(context, chunk_limit, chunk_limit);
    if (int code = spng_set_png_stream(context, read_stream, &stream); code != 0)
        return fail(error, code);

    spng_ihdr ihdr{};
    if (int code = spng_get_ihdr(context, &ihdr); code != 0) return fail(error, code);
    if (std::string refused = refuse_picture_size(ihdr.width, ihdr.height); !refused.empty()) {
        error = std::move(refused);
        return false;
    }
    // A regular file that cannot hold its rows is refused here, before a
    // row (or, interlaced, the whole picture) is allocated for its size.
    const std::uint64_t least_file_size =
        (inflated_size(ihdr) + deflate_expansion_limit - 1) / deflate_expansion_limit;
    if (stream.file_size && *stream.file_size < least_file_size) {
        error = std::string(messages::png_shorter_than_rows) + " (" + std::to_string(*stream.file_size) +
                " bytes for " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + ")";
        return false;
    }
    png.width = ihdr.width;
    png.height = ihdr.height;
    png.interlaced = ihdr.interlace_method != 0;
    png.bit_depth = ihdr.bit_depth;
    png.colour_type = ihdr.color_type;
    png.raw_row_bytes =
        1 + (std::size_t{png.width} * channels_of(ihdr.color_type) * ihdr.bit_depth + 7) / 8;

    spng_trns trns{};
    const int trns_code = spng_get_trns(context, &trns);
    if (trns_code != 0 && trns_code != SPNG_ECHUNKAVAIL) return fail(error, trns_code);
    png.header_bytes = stream.bytes_read;
    png.with_alpha = trns_code == 0 || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    png.packed =
        png.interlaced && ihdr.bit_depth <= 8 &&
        (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE);
    png.row_bytes =
        png.packed ? png.raw_row_bytes - 1 : std::size_t{png.width} * (png.with_alpha ? 4 : 3);
    return true;
}

std::uint64_t png_decoder_need(const PngInput& png) {
    // The decoder's own rows: the row being unfiltered and the one before
    // it as the file packs them, and one widened to at most 8 bytes a pixel.
    const std::uint64_t decoder_rows =
        2 * std::uint64_t{png.raw_row_bytes} + 8 * std::uint64_t{png.width};
    // Inflate's window and state.
    constexpr std::uint64_t inflate_state = 64 * 1024;
    // The chunks it keeps are at most those read before the picture data,
    // compressed text inflated at most 1032-fold, and never past its limit.
    const std::uint64_t kept_chunks =
        std::min<std::uint64_t>(chunk_limit, png.header_bytes * deflate_expansion_limit);
    const std::uint64_t kept_rows = std::uint64_t{png.row_bytes} * (png.interlaced ? png.height : 1);
    return decoder_rows + inflate_state + kept_chunks + kept_rows;
}

namespace {

// The bytes of the next row, or null with `error` set.
const std::uint8_t* next_row_bytes(PngInput& png, RgbTriple background, std::string& error) {
    if (!png.started && !start_decoding(png, background, error)) return nullptr;
    const std::uint32_t y = png.next_row++;
    if (png.interlaced) return png.whole.data() + png.row_bytes * y;
    const int code = spng_decode_row(png.context, png.row.data(), png.row_bytes);
    // The last row gives "end of image" as its success.
    if (code != 0 && !(code == SPNG_EOI && y + 1 == png.height)) {
        fail(error, code);
        return nullptr;
    }
    return png.row.data();
}

}  // namespace

bool skip_png_row(PngInput& png, RgbTriple background, std::string& error) {
    return next_row_bytes(png, background, error) != nullptr;
}

bool read_png_row(PngInput& png, RgbTriple background, GunSums* row, std::string& error) {
    const std::uint8_t* bytes = next_row_bytes(png, background, error);
    if (bytes == nullptr) return false;
    const std::uint32_t width = png.width;
    if (png.packed) {
        // Packed as a bitmap's rows are, leftmost pixel in the highest bits.
        unpack_row(bytes, png.bit_depth, width, png.colours, row);
    } else if (png.with_alpha) {
        for (std::uint32_t x = 0; x < width; ++x, bytes += 4) {
            row[x] = bytes[3] == 255
                         ? pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]})
                         : pack_over_background(bytes[0], bytes[1], bytes[2], bytes[3], background);
        }
    } else {
        for (std::uint32_t x = 0; x < width; ++x, bytes += 3) {
            row[x] = pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]});
        }
    }
    return true;
}
