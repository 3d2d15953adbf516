// The load rules that read a bitmap file: its two header records, and its
// pixel rows into the picture block (image_rules.h).
#include "image_rules.h"

#include <cstring>
#include <limits>

void read_header_records(std::FILE* input, BITMAPFILEHEADER& file_header, BITMAPINFO& info) {
    file_header = BITMAPFILEHEADER{};
    info = BITMAPINFO{};
    (void)std::fread(&file_header, 1, sizeof file_header, input);
    (void)std::fread(&info, 1, sizeof info, input);
}

bool read_pixel_rows(std::FILE* input, std::uint32_t off_bits, const PixelLayout& layout,
                     std::span<std::uint8_t> block,
                     std::span<std::uint8_t, row_buffer_size> row_buffer) {
    if (written_extent(layout) > block.size() || layout.file_row_bytes > row_buffer.size()) {
        return false;
    }
    // Where the file cannot be positioned at off_bits it holds nothing there.
    static_assert(std::numeric_limits<long>::max() >= UINT32_MAX, "every bfOffBits is a seek offset");
    const bool positioned = std::fseek(input, static_cast<long>(off_bits), SEEK_SET) == 0;
    auto read_into = [&](std::uint8_t* destination, std::size_t bytes) {
        const std::size_t got = positioned ? std::fread(destination, 1, bytes, input) : 0;
        std::memset(destination + got, 0, bytes - got);
    };

    if (layout.bit_count == 8) {
        read_into(block.data(), std::size_t{layout.height} * layout.block_stride);
        return true;
    }
    for (std::uint32_t r = 0; r < layout.height; ++r) {
        read_into(row_buffer.data(), layout.file_row_bytes);
        std::uint8_t* row = block.data() + r * std::size_t{layout.block_stride};
        if (layout.bit_count == 1) {
            expand_1bit_row(row_buffer.data(), row, layout.file_row_bytes);
        } else {
            expand_4bit_row(row_buffer.data(), row, layout.file_row_bytes);
        }
    }
    return true;
}
