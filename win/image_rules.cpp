// SPDX-License-Identifier: GPL-3.0-or-later
// The load rules that read a bitmap file: its two header records, and its
// pixel rows into the picture block (image_rules.h).
#include "image_rules.h"

#include <cstring>

#include "input_stream.h"

using namespace glomph;

void read_header_records(std::FILE* input, BITMAPFILEHEADER& file_header, BITMAPINFO& info) {
    file_header = BITMAPFILEHEADER{};
    info = BITMAPINFO{};
    (void)std::fread(&file_header, 1, sizeof file_header, input);
    (void)std::fread(&info, 1, sizeof info, input);
}

bool read_pixel_rows(std::FILE* input, const BITMAPFILEHEADER& file_header, const BITMAPINFO& info,
                     const PixelLayout& layout, std::span<std::uint8_t> block,
                     std::span<std::uint8_t, row_buffer_size> row_buffer) {
    if (written_extent(layout) > block.size() || layout.file_row_bytes > row_buffer.size()) {
        return false;
    }
    // The rows follow one another from bfOffBits on, counted from the start
    // of the file; a stream that cannot seek is read forward to them.
    InputStream stream = input_stream(input, file_header, info);
    const std::uint64_t rows_start = file_header.bfOffBits;

    if (layout.bit_count == 8) {
        return read_at(stream, rows_start, block.data(),
                       std::size_t{layout.height} * layout.block_stride);
    }
    for (std::uint32_t r = 0; r < layout.height; ++r) {
        if (!read_at(stream, rows_start + std::uint64_t{r} * layout.file_row_bytes, row_buffer.data(),
                     layout.file_row_bytes)) {
            return false;
        }
        unpack_row(row_buffer.data(), layout.bit_count, expanded_row_bytes(layout), plain_indices,
                   block.data() + r * std::size_t{layout.block_stride});
    }
    return true;
}
