// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, testing and rewriting the 1078-byte header block.
#include "bmp_format.h"

#include <cstring>

namespace glomph {

namespace {

constexpr std::size_t file_header_size = sizeof(BITMAPFILEHEADER);
constexpr std::size_t info_size = sizeof(BITMAPINFO);

// Above `limit` when read as an unsigned 32-bit value: a negative value fails.
constexpr bool exceeds(std::int32_t value, std::uint32_t limit) {
    // The cast turns a negative into a huge number, so one comparison covers both ends: a top-down
    // height of -600 becomes 4294966696 and is refused.
    return static_cast<std::uint32_t>(value) > limit;
}

}  // namespace

// No short read is reported here; an empty file leaves a zeroed block, which validate_header then
// refuses for its plane count and bit depth.
void read_header_block(std::FILE* input, BmpHeaderBlock& block) {
    // Short reads leave the caller's zero fill in place.
    (void)std::fread(&block.file, 1, file_header_size, input);
    (void)std::fread(&block.info, 1, info_size, input);
}

bool write_header_block(std::FILE* output, const BmpHeaderBlock& block) {
    const bool file_ok = std::fwrite(&block.file, 1, file_header_size, output) == file_header_size;
    const bool info_ok = std::fwrite(&block.info, 1, info_size, output) == info_size;
    return file_ok && info_ok;
}

HeaderFailures validate_header(const BmpHeaderBlock& block) {
    const BITMAPINFOHEADER& info = block.info.bmiHeader;
    // The conditions must stand in the order of header_tests, since position i becomes bit i; a
    // message added there without a condition here would never fail.
    const bool failed[header_tests.size()] = {
        info.biCompression != 0,
        exceeds(info.biWidth, max_input_width),
        exceeds(info.biHeight, max_input_height),
        info.biPlanes != 1,
        info.biBitCount != 8,
    };
    HeaderFailures failures = 0;
    for (std::size_t i = 0; i < header_tests.size(); ++i) {
        // A 900-pixel-wide, 24-bit file that passes the other tests sets bits 1 and 4, giving 18.
        if (failed[i]) failures |= static_cast<HeaderFailures>(1u << i);
    }
    return failures;
}

BmpHeaderBlock final_header_block(const BmpHeaderBlock& provisional,
                                  std::span<const RgbTriple, 256> palette, std::uint16_t output_width,
                                  std::uint32_t output_height, std::uint32_t colours_in_use,
                                  std::uint32_t file_length) {
    BmpHeaderBlock block = provisional;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        block.info.bmiColors[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
    block.file.bfOffBits = header_block_size;
    block.file.bfSize = file_length;
    BITMAPINFOHEADER& info = block.info.bmiHeader;
    // `file_length` must be at least 1078, or this unsigned subtraction wraps; a 100 x 50 output
    // of 6078 bytes gives 5000.
    info.biSizeImage = file_length - header_block_size;
    info.biWidth = output_width;
    info.biHeight = static_cast<std::int32_t>(output_height);
    info.biClrUsed = 256;
    info.biClrImportant = colours_in_use;
    return block;
}

FinaliseResult finalise_output(const char* output_name, BmpHeaderBlock& block,
                               std::span<const RgbTriple, 256> palette, std::uint16_t output_width,
                               std::uint32_t output_height, std::uint32_t colours_in_use) {
    // Mode "r+b" keeps the rows already written, where "wb" would empty the file.
    std::FILE* output = std::fopen(output_name, "r+b");
    if (output == nullptr) return FinaliseResult::cannot_reopen;

    bool ok = std::fseek(output, 0, SEEK_END) == 0;
    const long length = std::ftell(output);
    ok = ok && length >= 0;

    // The block is patched even after a failed seek or length query, but `ok` then keeps it from
    // being written.
    block = final_header_block(block, palette, output_width, output_height, colours_in_use,
                               static_cast<std::uint32_t>(length));

    ok = ok && std::fseek(output, 0, SEEK_SET) == 0;
    ok = ok && write_header_block(output, block);
    // fclose comes first in the expression so that the stream is closed after any failure;
    // buffered header bytes may fail only here.
    ok = (std::fclose(output) == 0) && ok;
    return ok ? FinaliseResult::done : FinaliseResult::write_failed;
}

}  // namespace glomph
