// Decoding a PNG input row by row with libspng.
#include "png_input.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "messages.h"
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

// The bytes a PNG's picture data inflates to: for each row of each pass,
// one filter byte and the row's pixels packed to whole bytes. An empty pass
// has no rows, not even their filter bytes.
std::uint64_t inflated_size(const spng_ihdr& ihdr) {
    unsigned channels = 1;  // greyscale and palette
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR) channels = 3;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) channels = 2;
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) channels = 4;
    const std::uint64_t bits = std::uint64_t{channels} * ihdr.bit_depth;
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
    error = code == SPNG_IO_EOF ? "truncated PNG file"
                                : std::string("damaged PNG file: ") + spng_strerror(code);
    return false;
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

    spng_trns trns{};
    const int trns_code = spng_get_trns(context, &trns);
    if (trns_code != 0 && trns_code != SPNG_ECHUNKAVAIL) return fail(error, trns_code);
    png.with_alpha = trns_code == 0 || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const int format = png.with_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    png.row_bytes = std::size_t{png.width} * (png.with_alpha ? 4 : 3);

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
    if (png.interlaced) {
        const int code =
            spng_decode_image(context, png.whole.data(), png.whole.size(), format, SPNG_DECODE_TRNS);
        if (code != 0) return fail(error, code);
    } else {
        const int code =
            spng_decode_image(context, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        if (code != 0) return fail(error, code);
    }
    return true;
}

namespace {

// The bytes of the next row, or null with `error` set.
const std::uint8_t* next_row_bytes(PngInput& png, std::string& error) {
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

bool skip_png_row(PngInput& png, std::string& error) { return next_row_bytes(png, error) != nullptr; }

bool read_png_row(PngInput& png, RgbTriple background, GunSums* row, std::string& error) {
    const std::uint8_t* bytes = next_row_bytes(png, error);
    if (bytes == nullptr) return false;
    const std::uint32_t width = png.width;
    if (png.with_alpha) {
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
