// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap writer.
#include "bmp_output.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "bmp_format.h"
#include "engine_messages.h"

namespace glomph {

namespace {

// What the header block holds before its sizes and colour table: a plain
// 40-byte info header for 8 bits per pixel, uncompressed, and the fields
// carried over from the input.
BmpHeaderBlock carried_block(const CarriedBmpFields& carried) {
    BmpHeaderBlock block{};
    block.file.bfType[0] = 'B';
    block.file.bfType[1] = 'M';
    block.file.bfReserved1 = carried.bfReserved1;
    block.file.bfReserved2 = carried.bfReserved2;
    block.file.bfOffBits = header_block_size;
    BITMAPINFOHEADER& info = block.info.bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biPlanes = 1;
    info.biBitCount = 8;
    info.biCompression = 0;
    info.biXPelsPerMeter = carried.biXPelsPerMeter;
    info.biYPelsPerMeter = carried.biYPelsPerMeter;
    return block;
}

std::string error_text(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

bool write_bmp_output(const ByteWriter& output, const CarriedBmpFields& carried,
                      const ReducedPicture& picture, std::string& error,
                      const std::array<RgbTriple, palette_size>* colours) {
    const PassSizes& sizes = picture.sizes;
    const auto output_width = static_cast<std::uint16_t>(sizes.blocks.output_width);
    const auto file_length =
        static_cast<std::uint32_t>(written_output_length(output_width, sizes.blocks.output_height));
    const BmpHeaderBlock block = final_header_block(
        carried_block(carried), colours != nullptr ? *colours : picture.output_palette.colours,
        output_width, sizes.blocks.output_height, picture.colours, file_length);
    const std::size_t stride = row_stride(output_width);
    std::vector<std::uint8_t> row;
    try {
        row.assign(stride, 0);
    } catch (const std::bad_alloc&) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    int write_error = output.write(output.context, &block, sizeof block);
    // A picture too narrow for one output column has rows of no bytes.
    for (std::uint32_t r = 0; write_error == 0 && stride > 0 && r < sizes.blocks.output_height; ++r) {
        std::memcpy(row.data(), picture.indices.data() + std::size_t{r} * sizes.blocks.output_width,
                    sizes.blocks.output_width);
        write_error = output.write(output.context, row.data(), stride);
    }
    if (write_error != 0) {
        error = error_text(write_error);
        return false;
    }
    return true;
}

}  // namespace glomph
