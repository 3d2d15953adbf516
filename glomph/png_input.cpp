// Decoding a PNG input row by row with libspng.
#include "png_input.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <new>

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
