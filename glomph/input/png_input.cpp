// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a PNG input: the chunks through libspng, the rows through
// libdeflate or libspng.
#include "png_input.h"

#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "bitmap_rows.h"
#include "engine_messages.h"
#include "picture_limits.h"
#include "png_format.h"

namespace glomph {

namespace {

// Ancillary chunks are kept by the decoder; none is needed, so a file may
// not make it hold more than this.
constexpr std::size_t chunk_limit = 64u << 20;

// A libspng decoder with glomph's settings: the input's own, and the one
// that reads the chunks after whole rows.
spng_ctx* new_decoder() {
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) return nullptr;
    spng_set_chunk_limits(context, chunk_limit, chunk_limit);
    // A damaged critical chunk refuses the file; an ancillary one is dropped.
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    return context;
}

int read_stream(spng_ctx*, void* user, void* destination, std::size_t length) {
    return read_png_chunks(*static_cast<PngChunkReader*>(user), destination, length);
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
        return width == 0 ? 0 : height * (1 + packed_row_size(width, bits));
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
    error = png_error_text(code);
    return false;
}

// The colours of a packed picture's pixel values, transparent ones put on
// the background or kept, as the decoder gives them: palette entries with their
// tRNS alpha, or grey levels widened to 8 bits (v * 255 / (2^depth - 1))
// with the one tRNS level transparent.
bool fill_packed_colours(PngInput& png, const PixelPlacing& placing, std::string& error) {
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
            png.colours[i] = pack_with_alpha(entry.red, entry.green, entry.blue, alpha, placing);
        }
        return true;
    }
    for (unsigned v = 0; v < values; ++v) {
        const auto grey = static_cast<std::uint8_t>(v * 255 / (values - 1));
        const std::uint8_t alpha = with_trns && trns.gray == v ? 0 : 255;
        png.colours[v] = pack_with_alpha(grey, grey, grey, alpha, placing);
    }
    return true;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// Reads the picture data on from where libspng stopped, each IDAT chunk
// checked against its checksum, up to and with the header of the chunk
// after them, and inflates it into `png.whole`: the rows with their filter
// bytes. Data past the rows is ignored, as libspng ignores it.
bool inflate_whole_rows(PngInput& png, std::string& error) {
    PngChunkReader& chunks = png.chunks;
    const PictureStream& stream = *chunks.stream;
    const std::uint64_t file_size = *stream.file_size;
    std::vector<std::uint8_t> data;
    data.reserve(file_size > stream.bytes_read ? file_size - stream.bytes_read : 0);
    for (;;) {
        const std::uint32_t length = chunks.data_size;
        if (length > 0x7FFFFFFFu) return fail(error, SPNG_ECHUNK_STDLEN);
        // The file's length bounds what the chunk may claim.
        if (stream.bytes_read + std::uint64_t{length} + 4 > file_size) return fail(error, SPNG_IO_EOF);
        const std::size_t at = data.size();
        data.resize(at + length);
        std::uint8_t check[4];
        int code = read_png_chunks(chunks, data.data() + at, length);
        if (code == 0) code = read_png_chunks(chunks, check, 4);
        if (code != 0) return fail(error, code);
        if (libdeflate_crc32(libdeflate_crc32(0, chunks.header + 4, 4), data.data() + at, length) !=
            png_u32_at(check))
            return fail(error, SPNG_ECHUNK_CRC);  // as libspng reports it
        std::uint8_t next[8];
        if (read_png_chunks(chunks, next, 8) != 0) {
            png.after_data_missing = true;  // an error only if the chunks after are asked for
            break;
        }
        if (std::memcmp(next + 4, "IDAT", 4) != 0) break;
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();
    std::size_t inflated = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor.get(), data.data(), data.size(), png.whole.data(), png.whole.size(), &inflated);
    if (result == LIBDEFLATE_SUCCESS && inflated == png.whole.size()) return true;
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        // More data than rows. libdeflate need not have written the last
        // bytes it had no room for: the rows are inflated again over zeros,
        // so that every byte is set.
        std::fill(png.whole.begin(), png.whole.end(), std::uint8_t{0});
        libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(), png.whole.data(),
                                   png.whole.size(), &inflated);
        return true;
    }
    // Deflate data that ends early is bad data to libdeflate.
    return fail(error, result == LIBDEFLATE_BAD_DATA ? SPNG_EIDAT_STREAM : SPNG_EIDAT_TOO_SHORT);
}

// Allocates the rows and starts the decoder; for an interlaced picture,
// decodes it whole; for whole rows, inflates them.
bool start_decoding(PngInput& png, const PixelPlacing& placing, std::string& error,
                    const TaskHook& tasks = {}) {
    png.started = true;
    try {
        if (png.whole_rows) {
            png.whole.resize(png.raw_row_bytes * png.height);
            fault_in_area(png.whole.data(), png.whole.size(), tasks);
        } else if (png.interlaced) {
            // libspng fills a packed picture's rows by their bits, over zeros.
            png.whole.assign(png.row_bytes * png.height, 0);
        } else {
            png.row.resize(png.row_bytes);
        }
        if (png.whole_rows && !inflate_whole_rows(png, error)) return false;
    } catch (const std::bad_alloc&) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    const bool table =
        png.packed ||
        (png.whole_rows && png.bit_depth <= 8 &&
         (png.colour_type == SPNG_COLOR_TYPE_INDEXED || png.colour_type == SPNG_COLOR_TYPE_GRAYSCALE));
    if (table && !fill_packed_colours(png, placing, error)) return false;
    if (png.whole_rows) return true;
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

// Undoes filter type 4 on a row of `size` bytes, `Step` bytes a pixel (0:
// `step`), the row above it already undone; the first pixel has only the
// byte above.
template <std::size_t Step>
void undo_paeth(std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step) {
    if constexpr (Step != 0) step = Step;
    for (std::size_t i = 0; i < step && i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
    // Where the row above is level (up equals up-left, as over most of a
    // screen shot's flat areas) the nearest is the left byte; taken as a
    // branch, which is predicted there, the bytes need not wait on the
    // selections. Measured on the bench's screen shot: 4.8 ms to 2.8; on
    // noise, where it is seldom taken, no slower.
    for (std::size_t i = step; i < size; ++i) {
        const std::uint8_t up = above[i], up_left = above[i - step];
        const std::uint8_t nearest = up == up_left ? row[i - step] : png_paeth(row[i - step], up, up_left);
        row[i] = static_cast<std::uint8_t>(row[i] + nearest);
    }
}

// Undoes row `y`'s filter in place, the row above it already undone; false
// for a filter type past the five. The top row has a row of zeros above
// it: there Up changes nothing and Paeth is Sub.
bool unfilter_row(PngInput& png, std::uint32_t y) {
    std::uint8_t* row = png.whole.data() + png.raw_row_bytes * y;
    std::uint8_t type = row[0];
    ++row;
    const std::size_t size = png.raw_row_bytes - 1;
    const std::uint8_t* above = y > 0 ? row - png.raw_row_bytes : nullptr;
    const std::size_t step = png.pixel_bytes;
    if (y == 0 && (type == 2 || type == 4)) type = type == 2 ? 0 : 1;
    switch (type) {
    case 0: return true;
    case 1:
        for (std::size_t i = step; i < size; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        return true;
    case 2:
        for (std::size_t i = 0; i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < size; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            const int up = above != nullptr ? above[i] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + (left + up) / 2);
        }
        return true;
    case 4:
        // Measured on the bench's screen shot, mostly Paeth rows: the
        // three or four bytes of a pixel at once in SSE2 lanes took twice
        // the time of these loops, whose channels run side by side anyway.
        if (step == 3) {
            undo_paeth<3>(row, above, size, step);
        } else if (step == 4) {
            undo_paeth<4>(row, above, size, step);
        } else {
            undo_paeth<0>(row, above, size, step);
        }
        return true;
    default: return false;
    }
}

}  // namespace

std::string png_error_text(int code) {
    if (code == SPNG_ECHUNK_LIMITS) return std::string(messages::png_chunk_limits);
    if (code == SPNG_IO_EOF) return "truncated PNG file";
    return std::string("damaged PNG file: ") + spng_strerror(code);
}

PngInput::~PngInput() {
    if (context != nullptr) spng_ctx_free(context);
    if (after_data != nullptr) spng_ctx_free(after_data);
}

bool open_png_input(PngInput& png, PictureStream& stream, std::string& error) {
    png.context = new_decoder();
    if (png.context == nullptr) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    spng_ctx* context = png.context;
    png.chunks.stream = &stream;
    if (int code = spng_set_png_stream(context, read_stream, &png.chunks); code != 0)
        return fail(error, code);

    spng_ihdr ihdr{};
    if (int code = spng_get_ihdr(context, &ihdr); code != 0) {
        // A width the decoder cannot even work out the row size of is
        // one larger than glomph takes.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (code == SPNG_EOVERFLOW && png_header_size(png.chunks, width, height)) {
            if (std::string refused = refuse_picture_size(width, height); !refused.empty()) {
                error = std::move(refused);
                return false;
            }
        }
        return fail(error, code);
    }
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
    png.raw_row_bytes = 1 + packed_row_size(png.width, channels_of(ihdr.color_type) * ihdr.bit_depth);
    png.pixel_bytes = std::max(1u, channels_of(ihdr.color_type) * ihdr.bit_depth / 8);

    spng_trns trns{};
    const int trns_code = spng_get_trns(context, &trns);
    if (trns_code != 0 && trns_code != SPNG_ECHUNKAVAIL) return fail(error, trns_code);
    png.header_bytes = stream.bytes_read;
    png.with_trns = trns_code == 0;
    png.trns_grey = trns.gray;
    png.trns_rgb[0] = trns.red, png.trns_rgb[1] = trns.green, png.trns_rgb[2] = trns.blue;
    png.with_alpha = trns_code == 0 || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    png.packed =
        png.interlaced && ihdr.bit_depth <= 8 &&
        (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE);
    png.row_bytes =
        png.packed ? png.raw_row_bytes - 1 : std::size_t{png.width} * (png.with_alpha ? 4 : 3);
    // libspng stopped just past the first IDAT chunk's length and type.
    png.whole_rows = !png.interlaced && stream.file_size.has_value() && png.chunks.header_left == 0 &&
                     png.chunks.data_left == png.chunks.data_size &&
                     std::memcmp(png.chunks.header + 4, "IDAT", 4) == 0;
    return true;
}

void decode_png_row_by_row(PngInput& png) { png.whole_rows = false; }

std::uint64_t png_decoder_need(const PngInput& png) {
    if (png.whole_rows) {
        // The picture data as read (no more than the rest of the file), the
        // rows it inflates to and libdeflate's state; then the reader of the
        // chunks after them, a decoder of one pixel.
        constexpr std::uint64_t states = 64 * 1024 + 64 * 1024;
        const std::uint64_t data =
            *png.chunks.stream->file_size - std::min(*png.chunks.stream->file_size, png.header_bytes);
        const std::uint64_t kept_chunks =
            std::min<std::uint64_t>(chunk_limit, png.header_bytes * deflate_expansion_limit);
        return data + std::uint64_t{png.raw_row_bytes} * png.height + states + kept_chunks;
    }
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
const std::uint8_t* next_row_bytes(PngInput& png, const PixelPlacing& placing, std::string& error) {
    if (!png.started && !start_decoding(png, placing, error)) return nullptr;
    const std::uint32_t y = png.next_row++;
    if (png.whole_rows) {
        if (!png.unfiltered && !unfilter_row(png, y)) {
            fail(error, SPNG_EFILTER);
            return nullptr;
        }
        return png.whole.data() + png.raw_row_bytes * y + 1;
    }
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

// Whole rows are unfiltered in runs that start at a row whose filter does
// not look at the row above (None or Sub, and the top row): the runs
// depend on nothing before them, so they are unfiltered side by side, each
// in order, as they would be one after another.
bool unfilter_png_rows(PngInput& png, const PixelPlacing& placing, const TaskHook& tasks,
                       std::string& error) {
    if (!png.whole_rows || png.unfiltered || png.next_row != 0) return true;
    if (!png.started && !start_decoding(png, placing, error, tasks)) return false;
    const std::uint32_t height = png.height;
    const std::size_t pieces = task_count(height, least_unfiltered_rows, tasks.most);
    // Piece i starts at the first run start at or after its share of the rows.
    std::array<std::uint32_t, most_tasks + 1> starts{};
    const std::size_t count = run_starts(
        height, pieces, [&](std::size_t y) { return png.whole[png.raw_row_bytes * y] <= 1; }, starts);
    std::array<std::uint32_t, most_tasks> failed{};  // the first row whose filter is unknown, or height
    const bool ran = run_tasks(tasks, count, [&](std::size_t piece) {
        failed[piece] = height;
        for (std::uint32_t row = starts[piece]; row < starts[piece + 1]; ++row) {
            if (!unfilter_row(png, row)) {
                failed[piece] = row;
                return;
            }
        }
    });
    if (!ran) {
        error = std::string(messages::tasks_not_run);
        return false;
    }
    for (std::size_t piece = 0; piece < count; ++piece) {
        if (failed[piece] != height) return fail(error, SPNG_EFILTER);
    }
    png.unfiltered = true;
    return true;
}

namespace {

// One sample of the raw row: the high byte of a 16-bit one, as libspng gives it.
struct RawSamples {
    const std::uint8_t* bytes;
    unsigned size;  // bytes a sample
    std::uint8_t at(std::size_t i) const { return bytes[i * size]; }
    std::uint16_t full(std::size_t i) const {
        return size == 2 ? static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    }
};

GunSums composed(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha,
                 const PixelPlacing& placing) {
    return alpha == 255 ? pack_colour(RgbTriple{red, green, blue})
                        : pack_with_alpha(red, green, blue, alpha, placing);
}

// A raw row of whole rows as packed colours: palette and grey of 8 bits or
// fewer through the table of their colours; the others sample by sample,
// a tRNS colour compared at the file's depth.
void convert_raw_row(const PngInput& png, const std::uint8_t* bytes, const PixelPlacing& placing,
                     GunSums* row) {
    const std::uint32_t width = png.width;
    const RawSamples s{bytes, png.bit_depth == 16 ? 2u : 1u};
    switch (png.colour_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
        if (png.bit_depth == 8 && !png.with_trns) {  // most screen shots: every pixel opaque
            for (std::uint32_t x = 0; x < width; ++x, bytes += 3)
                row[x] = pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]});
            return;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = 3 * std::size_t{x};
            const bool clear = png.with_trns && s.full(i) == png.trns_rgb[0] &&
                               s.full(i + 1) == png.trns_rgb[1] && s.full(i + 2) == png.trns_rgb[2];
            row[x] = composed(s.at(i), s.at(i + 1), s.at(i + 2), clear ? 0 : 255, placing);
        }
        return;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = 4 * std::size_t{x};
            row[x] = composed(s.at(i), s.at(i + 1), s.at(i + 2), s.at(i + 3), placing);
        }
        return;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t grey = s.at(2 * std::size_t{x});
            row[x] = composed(grey, grey, grey, s.at(2 * std::size_t{x} + 1), placing);
        }
        return;
    default:
        if (png.bit_depth <= 8) {
            unpack_row(bytes, png.bit_depth, width, png.colours, row);
            return;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t grey = s.at(x);
            const bool clear = png.with_trns && s.full(x) == png.trns_grey;
            row[x] = composed(grey, grey, grey, clear ? 0 : 255, placing);
        }
        return;
    }
}

}  // namespace

void png_row_at(const PngInput& png, const PixelPlacing& placing, std::uint32_t y, GunSums* row) {
    convert_raw_row(png, png.whole.data() + png.raw_row_bytes * y + 1, placing, row);
}

bool skip_png_row(PngInput& png, const PixelPlacing& placing, std::string& error) {
    return next_row_bytes(png, placing, error) != nullptr;
}

bool read_png_row(PngInput& png, const PixelPlacing& placing, GunSums* row, std::string& error) {
    const std::uint8_t* bytes = next_row_bytes(png, placing, error);
    if (bytes == nullptr) return false;
    const std::uint32_t width = png.width;
    if (png.whole_rows) {
        convert_raw_row(png, bytes, placing, row);
    } else if (png.packed) {
        // Packed as a bitmap's rows are, leftmost pixel in the highest bits.
        unpack_row(bytes, png.bit_depth, width, png.colours, row);
    } else if (png.with_alpha) {
        for (std::uint32_t x = 0; x < width; ++x, bytes += 4) {
            row[x] = bytes[3] == 255 ? pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]})
                                     : pack_with_alpha(bytes[0], bytes[1], bytes[2], bytes[3], placing);
        }
    } else {
        for (std::uint32_t x = 0; x < width; ++x, bytes += 3) {
            row[x] = pack_colour(RgbTriple{bytes[0], bytes[1], bytes[2]});
        }
    }
    return true;
}

namespace {

// The chunks after the picture data, read by a decoder of a one-pixel
// picture of the input's colour type and depth: its signature, header,
// palette and picture data, then the input's stream from the chunk after
// its picture data on.
int read_after_data(spng_ctx*, void* user, void* destination, std::size_t length) {
    auto& png = *static_cast<PngInput*>(user);
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t from_front = std::min(length, png.after_data_front.size() - png.after_data_given);
    std::memcpy(out, png.after_data_front.data() + png.after_data_given, from_front);
    png.after_data_given += from_front;
    if (from_front == length) return 0;
    if (png.after_data_missing) return SPNG_IO_EOF;
    return read_png_chunks(png.chunks, out + from_front, length - from_front);
}

}  // namespace

spng_ctx* png_chunks_after_data(PngInput& png, std::string& error) {
    if (!png.whole_rows) return png.context;
    if (png.after_data != nullptr) return png.after_data;
    spng_ctx* context = new_decoder();
    if (context == nullptr) {
        error = std::string(messages::out_of_memory);
        return nullptr;
    }
    png.after_data = context;
    std::vector<std::uint8_t>& front = png.after_data_front;
    front = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::uint8_t header[13] = {0, 0, 0, 1, 0, 0, 0, 1, png.bit_depth, png.colour_type, 0, 0, 0};
    append_png_chunk(front, "IHDR", header, sizeof header);
    const std::uint8_t black[3] = {0, 0, 0};
    if (png.colour_type == SPNG_COLOR_TYPE_INDEXED) append_png_chunk(front, "PLTE", black, 3);
    const std::size_t pixel = packed_row_size(1, channels_of(png.colour_type) * png.bit_depth);
    // A stored deflate block of the filter byte and the pixel, all zero.
    // zlib's header, the block's final bit and type, its length and that
    // length's complement (least significant byte first), the bytes, and
    // their Adler-32 (1 + 0 for each, then the sum of those).
    const auto stored = static_cast<std::uint8_t>(pixel + 1);
    std::vector<std::uint8_t> data{0x78, 0x01, 0x01, stored, 0, static_cast<std::uint8_t>(~stored),
                                   0xFF};
    data.insert(data.end(), stored, 0);
    append_png_u32(data, std::uint32_t{stored} << 16 | 1);
    append_png_chunk(front, "IDAT", data.data(), data.size());
    // The header of the chunk after the picture data, read already.
    if (!png.after_data_missing) front.insert(front.end(), png.chunks.header, png.chunks.header + 8);
    std::uint8_t pixel_out[8];
    int code = spng_set_png_stream(context, read_after_data, &png);
    if (code == 0) code = spng_decode_image(context, pixel_out, sizeof pixel_out, SPNG_FMT_RGBA8, 0);
    if (code != 0) {
        fail(error, code);
        return nullptr;
    }
    return context;
}

}  // namespace glomph
