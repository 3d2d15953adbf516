// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a .BMP input row by row.
#include "bmp_input.h"

#include <cstring>
#include <new>

#include "bmp_format.h"
#include "engine_messages.h"
#include "picture_limits.h"

namespace glomph {

namespace {

// Decodes an uncompressed bitmap in two phases. open_bmp_input gathers headers, masks and colour
// table in bmp.head, checks them and leaves the stream standing at bfOffBits. Each later call of
// read_bmp_row or skip_bmp_row takes one stride of bytes from that stream through bmp.stored_row,
// so the calls must follow a successful open and cannot go back. Rows come in stored order, and
// bottom_first tells the caller which end of the picture they start from. A failure returns false
// with its reason in error.
constexpr std::size_t file_header_size = sizeof(BITMAPFILEHEADER);
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;
// Info header sizes in use: the original 40 bytes, the versions that add
// masks (52, 56), colour space (108) and profile (124).
constexpr std::uint32_t known_info_sizes[] = {40, 52, 56, 108, 124};
// 14 + 40 = 54: the masks lie here both when they follow a 40-byte header and when a longer header
// contains them.
constexpr std::size_t masks_offset =
    file_header_size + sizeof(BITMAPINFOHEADER);  // red, green, blue, alpha

// Copied rather than cast, because the fields are not aligned: the info header starts at byte 14.
// The bytes are taken in the machine's own order, which is the file's on a little-endian one.
std::uint32_t u32_at(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// The masks of a 32-bit bit-field file: red, green and blue must be the
// usual bytes; alpha, when given, the top byte.
bool read_masks(BmpInput& bmp, std::uint32_t info_size, std::string& error) {
    const std::uint8_t* masks = bmp.head.data() + masks_offset;
    // These three values mean blue, green, red in byte order, which is how read_bmp_row picks its
    // bytes without looking at the masks again.
    if (u32_at(masks) != 0x00FF0000u || u32_at(masks + 4) != 0x0000FF00u ||
        u32_at(masks + 8) != 0x000000FFu) {
        return fail(error, "BMP bit fields other than 8-bit red, green and blue are not supported");
    }
    // Only headers of 56 bytes or more have an alpha mask; after a shorter one, these four bytes
    // already belong to whatever follows the masks.
    const std::uint32_t alpha = info_size >= 56 ? u32_at(masks + 12) : 0;
    if (alpha != 0 && alpha != 0xFF000000u)
        return fail(error, "BMP alpha bit field is not the top byte");
    bmp.uses_alpha = alpha != 0;
    return true;
}

}  // namespace

bool open_bmp_input(BmpInput& bmp, PictureStream& stream, std::string& error) {
    std::uint8_t* head = bmp.head.data();
    // 18 bytes, just enough to learn the info header's size before reading the rest of it.
    std::size_t got = read_bytes(stream, head, file_header_size + 4);
    if (got < file_header_size + 4) return fail(error, "truncated BMP file header");
    const std::uint32_t info_size = u32_at(head + file_header_size);
    bool known = false;
    for (std::uint32_t size : known_info_sizes) known = known || size == info_size;
    if (!known) return fail(error, "BMP info header of this size is not supported");
    // The size is one of the known ones by now, so the subtraction cannot wrap and the bytes fit
    // in bmp.head.
    got += read_bytes(stream, head + got, info_size - 4);
    if (got < file_header_size + info_size) return fail(error, "truncated BMP info header");

    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, head, sizeof file);
    std::memcpy(&info, head + file_header_size, sizeof info);
    bmp.carried =
        CarriedBmpFields{file.bfReserved1, file.bfReserved2, info.biXPelsPerMeter, info.biYPelsPerMeter};

    if (info.biPlanes != 1) return fail(error, "BMP with more than one plane is not supported");
    bmp.bit_count = info.biBitCount;
    const bool indexed = bmp.bit_count == 1 || bmp.bit_count == 4 || bmp.bit_count == 8;
    if (!indexed && bmp.bit_count != 24 && bmp.bit_count != 32) {
        error = std::to_string(bmp.bit_count) + " bits per pixel is not supported (1, 4, 8, 24 or 32)";
        return false;
    }
    // Bit fields count only at 32 bits; with another bit count they fall into the refusal below.
    const bool bitfields = info.biCompression == bi_bitfields && bmp.bit_count == 32;
    if (info.biCompression != bi_rgb && !bitfields)
        return fail(error, "compressed BMP is not supported");
    // INT32_MIN has no positive counterpart, so negating it for the height would overflow.
    if (info.biWidth < 0 || info.biHeight == INT32_MIN) return fail(error, "corrupt BMP size");
    bmp.width = static_cast<std::uint32_t>(info.biWidth);
    // A negative height marks a top-down file: -600 gives height 600 with bottom_first false.
    bmp.bottom_first = info.biHeight >= 0;
    bmp.height = static_cast<std::uint32_t>(bmp.bottom_first ? info.biHeight : -info.biHeight);
    if (std::string refused = refuse_picture_size(bmp.width, bmp.height); !refused.empty()) {
        error = std::move(refused);
        return false;
    }
    if (bmp.width == 0 || bmp.height == 0) return fail(error, messages::no_pixels.data());
    bmp.stride = stored_row_size(bmp.width, bmp.bit_count);
    // A regular file must hold every row: one that ends before them is
    // refused here, before the reduction sets aside memory for the size
    // its header claims.
    const std::uint64_t rows_end =
        std::uint64_t{file.bfOffBits} + std::uint64_t{bmp.stride} * bmp.height;
    // With bfOffBits 54, a stride of 300 and 10 rows, the file needs 3054 bytes. Without a known
    // file size the check is passed over, and a short file shows up when its rows are read.
    if (stream.file_size && *stream.file_size < rows_end) {
        error = std::string(messages::bmp_shorter_than_rows) + " (" + std::to_string(*stream.file_size) +
                " bytes; they end at byte " + std::to_string(rows_end) + ")";
        return false;
    }

    // Masks follow a 40-byte header; later headers hold them.
    std::size_t head_end = file_header_size + info_size;
    if (bitfields && info_size == 40) head_end += 12;
    // 2, 16 or 256 entries, by bit count alone. The largest region, a 124-byte header with 256
    // entries, is 14 + 124 + 1024 = 1162 bytes and fits in bmp.head.
    const std::size_t table_entries = indexed ? std::size_t{1} << bmp.bit_count : 0;
    const std::size_t table_offset = head_end;
    head_end += table_entries * 4;
    got += read_bytes(stream, head + got, head_end - got);  // bytes a short file lacks stay 0
    if (read_failed(stream)) return fail(error, read_error_text(stream));
    if (bitfields && !read_masks(bmp, info_size, error)) return false;
    for (std::size_t i = 0; i < table_entries; ++i) {
        const std::uint8_t* quad = head + table_offset + 4 * i;  // blue, green, red, reserved
        bmp.packed_colours[i] = pack_colour(RgbTriple{quad[2], quad[1], quad[0]});
    }

    // The rows start at bfOffBits: within the bytes read, or further on.
    if (file.bfOffBits < file_header_size + info_size)
        return fail(error, "BMP pixel rows overlap its header");
    // A file with a short table has pixels among the bytes already read: 8 bits, a 40-byte header
    // and 16 colours put bfOffBits at 118, while up to 1078 bytes were taken. The surplus is
    // handed back through stream.again, which points into bmp.head, so bmp must stay in place
    // until those bytes are used up.
    if (file.bfOffBits < got) {
        stream.again = head + file.bfOffBits;
        stream.again_size = got - file.bfOffBits;
    } else if (!skip_bytes(stream, file.bfOffBits - got) && bmp.height > 0 && bmp.width > 0) {
        return fail(error, "truncated BMP: the file ends before its pixel rows");
    }

    try {
        bmp.stored_row.resize(bmp.stride);
    } catch (const std::bad_alloc&) {
        return fail(error, messages::out_of_memory.data());
    }
    return true;
}

// Reads the whole stride, padding included, to keep the stream at the start of a row. The bytes
// stay in bmp.stored_row, which is why read_bmp_row uses this as its reading step.
bool skip_bmp_row(BmpInput& bmp, PictureStream& stream, std::string& error) {
    if (read_bytes(stream, bmp.stored_row.data(), bmp.stride) == bmp.stride) return true;
    return fail(error, read_failed(stream) ? read_error_text(stream)
                                           : "truncated BMP: the pixel rows end early");
}

bool read_bmp_row(BmpInput& bmp, PictureStream& stream, const PixelPlacing& placing, GunSums* row,
                  std::string& error) {
    if (!skip_bmp_row(bmp, stream, error)) return false;
    const std::uint8_t* bytes = bmp.stored_row.data();
    const std::uint32_t width = bmp.width;
    switch (bmp.bit_count) {
    case 24:
        // Stops at width, not at the stride: 5 pixels take 15 bytes, and the padding byte that
        // completes the row to 16 is never unpacked.
        for (std::uint32_t x = 0; x < width; ++x, bytes += 3) {
            row[x] = pack_colour(RgbTriple{bytes[2], bytes[1], bytes[0]});
        }
        return true;
    case 32:
        // Without an alpha mask the fourth byte of a pixel is ignored, whatever it holds. Only the
        // alpha branch makes use of placing.
        if (bmp.uses_alpha) {
            for (std::uint32_t x = 0; x < width; ++x, bytes += 4) {
                row[x] = pack_with_alpha(bytes[2], bytes[1], bytes[0], bytes[3], placing);
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x, bytes += 4) {
                row[x] = pack_colour(RgbTriple{bytes[2], bytes[1], bytes[0]});
            }
        }
        return true;
    case 8: pack_index_row(bmp.packed_colours, bytes, width, row); return true;
    default:  // 1 or 4 bits
        unpack_row(bytes, bmp.bit_count, width, bmp.packed_colours, row);
        return true;
    }
}

}  // namespace glomph
