// SPDX-License-Identifier: GPL-3.0-or-later
// Building test bitmaps of every depth byte by byte and reading fields back
// by offset.
#include "bitmap_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace glomph;

namespace fixture {

// Reads low byte first, as BMP fields are stored; at() throws when the file ends inside the field,
// so a truncated file can't be misread.
std::uint16_t u16_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 places would not
// fit a signed int.
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) |
           (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

// The same four bytes taken as signed: FF FF FF FF gives -1.
std::int32_t i32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(bytes, at));
}

// Overwrites bytes in place; the buffer must already reach past the field, or at() throws.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Neither side may be negative, as the cast to size_t would ask for a huge buffer.
Picture filled_picture(std::int32_t width, std::int32_t height, std::uint8_t index) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
    return picture;
}

// Rounds a row up to whole 32-bit units: 533 pixels of 8 bits are 4264 bits, so 134 units, 536
// bytes.
std::size_t file_row_bytes(std::int32_t width, std::uint16_t bit_count) {
    return (static_cast<std::size_t>(width) * bit_count + 31) / 32 * 4;
}

// Lays out header, colour table and pixel rows from the fields as given, so the header may
// disagree with the contents. When rows are written, `indices` must hold width * height entries,
// which is not checked.
Bytes bitmap_file(const Bitmap& b) {
    const std::size_t table_end = colour_table_offset + 4 * b.colours.size();
    // An off_bits of 0 puts the pixels straight after the colour table.
    const std::size_t off_bits = b.off_bits != 0 ? b.off_bits : table_end;
    const std::size_t width = b.width > 0 ? static_cast<std::size_t>(b.width) : 0;
    const bool packable = b.bit_count == 1 || b.bit_count == 2 || b.bit_count == 4 || b.bit_count == 8;
    // Without a positive height, indices and a packable depth no rows are written, yet the header
    // still gets the values asked for.
    const std::size_t height =
        b.height > 0 && !b.indices.empty() && packable ? static_cast<std::size_t>(b.height) : 0;
    const std::size_t row_bytes = file_row_bytes(static_cast<std::int32_t>(width), b.bit_count);
    const std::size_t end = off_bits + height * row_bytes;

    // Sized to hold the whole table even if off_bits points into it; any gap before the pixels
    // keeps 0xEE.
    Bytes bytes(std::max(table_end, end), 0xEE);
    bytes[0] = static_cast<std::uint8_t>(b.type[0]);
    bytes[1] = static_cast<std::uint8_t>(b.type[1]);
    put_u32(bytes, offset::bfSize, static_cast<std::uint32_t>(end));
    put_u16(bytes, offset::bfReserved1, 0x1234);
    put_u16(bytes, offset::bfReserved2, 0x5678);
    put_u32(bytes, offset::bfOffBits, static_cast<std::uint32_t>(off_bits));
    put_u32(bytes, offset::biSize, 40);
    put_u32(bytes, offset::biWidth, static_cast<std::uint32_t>(b.width));
    put_u32(bytes, offset::biHeight, static_cast<std::uint32_t>(b.height));
    put_u16(bytes, offset::biPlanes, b.planes);
    put_u16(bytes, offset::biBitCount, b.bit_count);
    put_u32(bytes, offset::biCompression, b.compression);
    // A size given explicitly wins, even 0.
    put_u32(bytes, offset::biSizeImage,
            b.size_image.value_or(static_cast<std::uint32_t>(height * row_bytes)));
    put_u32(bytes, offset::biXPelsPerMeter, 2835);
    put_u32(bytes, offset::biYPelsPerMeter, 2834);
    put_u32(bytes, offset::biClrUsed, b.clr_used);
    put_u32(bytes, offset::biClrImportant, b.clr_important);
    for (std::size_t i = 0; i < b.colours.size(); ++i) {
        const std::size_t at = colour_table_offset + 4 * i;
        bytes[at] = b.colours[i].blue;
        bytes[at + 1] = b.colours[i].green;
        bytes[at + 2] = b.colours[i].red;
        bytes[at + 3] = b.reserved;
    }
    for (std::size_t r = 0; r < height; ++r) {
        std::uint8_t* row = bytes.data() + off_bits + r * row_bytes;
        // Fills the whole row first, so padding and unused bits hold `fill` once the pixels are
        // set.
        std::fill_n(row, row_bytes, b.fill);
        std::size_t bit = 0;
        for (std::size_t c = 0; c < width; ++c, bit += b.bit_count) {
            const std::uint8_t index = b.indices[r * width + c];
            const std::size_t byte = bit / 8;
            // The leftmost pixel takes the high bits: at 2 bits, pixel 5 starts at bit 10, so byte
            // 1, shift 4, mask 0x30. The mask cuts off an index too large for the depth and keeps
            // its neighbours.
            const unsigned shift = 8 - b.bit_count - (bit % 8);
            const auto mask = static_cast<std::uint8_t>(((1u << b.bit_count) - 1u) << shift);
            row[byte] = static_cast<std::uint8_t>((row[byte] & ~mask) | ((index << shift) & mask));
        }
    }
    // Cuts the file to the length in bfSize, dropping any table bytes beyond it.
    bytes.resize(end);
    return bytes;
}

Bytes bitmap_bytes(const Picture& picture) {
    Bitmap b;
    b.width = picture.width;
    b.height = picture.height;
    b.bit_count = 8;
    b.colours.assign(picture.colours.begin(), picture.colours.end());
    b.indices = picture.indices;
    b.off_bits = picture.off_bits;
    b.fill = picture.fill;
    b.reserved = picture.reserved;
    return bitmap_file(b);
}

// Entries are stored blue, green, red, so the bytes are taken in reverse.
RgbTriple palette_entry(const Bytes& file, std::size_t i) {
    const std::size_t at = colour_table_offset + 4 * i;
    return RgbTriple{file.at(at + 2), file.at(at + 1), file.at(at)};
}

std::uint8_t palette_reserved(const Bytes& file, std::size_t i) {
    return file.at(colour_table_offset + 4 * i + 3);
}

// Rows count from the start of the pixel data, taken to be at header_size whatever bfOffBits says.
// A row that runs past the end comes back empty, not shortened.
Bytes stored_row(const Bytes& file, std::size_t stride, std::size_t r) {
    const std::size_t start = header_size + r * stride;
    if (start + stride > file.size()) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                 file.begin() + static_cast<std::ptrdiff_t>(start + stride));
}

// Takes an 8-bit file of positive height, with y counted from the top. Rows are stored bottom up:
// at height 3, y = 0 is stored row 2. The result is 0xRRGGBB.
std::uint32_t shown_colour(const Bytes& file, std::int32_t x, std::int32_t y) {
    const auto width = static_cast<std::int32_t>(u32_at(file, offset::biWidth));
    const auto height = static_cast<std::int32_t>(u32_at(file, offset::biHeight));
    const std::size_t stored_row = static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t index =
        file.at(u32_at(file, offset::bfOffBits) +
                stored_row * stride_of(static_cast<std::size_t>(width)) + static_cast<std::size_t>(x));
    const std::size_t at = colour_table_offset + 4u * index;
    return (std::uint32_t{file.at(at + 2)} << 16) | (std::uint32_t{file.at(at + 1)} << 8) | file.at(at);
}

// A file that can't be opened reads as empty, with no error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any old contents; false if the file can't be opened.
bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

}  // namespace fixture
