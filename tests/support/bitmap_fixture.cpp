// Building test bitmaps byte by byte and reading fields back by offset.
#include "bitmap_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fixture {

std::uint16_t u16_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

std::int32_t i32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(bytes, at));
}

void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Picture filled_picture(std::int32_t width, std::int32_t height, std::uint8_t index) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
    return picture;
}

Bytes bitmap_bytes(const Picture& picture) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    const std::size_t stride = stride_of(width);
    const std::size_t rows_end = picture.off_bits + height * stride;

    Bytes bytes(std::max(header_size, rows_end), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, offset::bfSize, static_cast<std::uint32_t>(rows_end));
    put_u16(bytes, offset::bfReserved1, 0x1234);
    put_u16(bytes, offset::bfReserved2, 0x5678);
    put_u32(bytes, offset::bfOffBits, picture.off_bits);
    put_u32(bytes, offset::biSize, 40);
    put_u32(bytes, offset::biWidth, static_cast<std::uint32_t>(picture.width));
    put_u32(bytes, offset::biHeight, static_cast<std::uint32_t>(picture.height));
    put_u16(bytes, offset::biPlanes, 1);
    put_u16(bytes, offset::biBitCount, 8);
    put_u32(bytes, offset::biSizeImage, static_cast<std::uint32_t>(height * stride));
    put_u32(bytes, offset::biXPelsPerMeter, 2835);
    put_u32(bytes, offset::biYPelsPerMeter, 2834);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = colour_table_offset + 4 * i;
        bytes[at] = picture.colours[i].blue;
        bytes[at + 1] = picture.colours[i].green;
        bytes[at + 2] = picture.colours[i].red;
        bytes[at + 3] = picture.reserved;
    }
    for (std::size_t at = header_size; at < picture.off_bits; ++at) bytes[at] = 0xEE;
    for (std::size_t r = 0; r < height; ++r) {
        const std::size_t start = picture.off_bits + r * stride;
        std::copy_n(picture.indices.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                    bytes.begin() + static_cast<std::ptrdiff_t>(start));
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start + width),
                  bytes.begin() + static_cast<std::ptrdiff_t>(start + stride), picture.fill);
    }
    if (rows_end < header_size) bytes.resize(rows_end);
    return bytes;
}

RgbTriple palette_entry(const Bytes& file, std::size_t i) {
    const std::size_t at = colour_table_offset + 4 * i;
    return RgbTriple{file.at(at + 2), file.at(at + 1), file.at(at)};
}

std::uint8_t palette_reserved(const Bytes& file, std::size_t i) {
    return file.at(colour_table_offset + 4 * i + 3);
}

Bytes stored_row(const Bytes& file, std::size_t stride, std::size_t r) {
    const std::size_t start = header_size + r * stride;
    if (start + stride > file.size()) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                 file.begin() + static_cast<std::ptrdiff_t>(start + stride));
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixture
