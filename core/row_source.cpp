// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching stored rows from a file or from the windowed program's block.
#include "row_source.h"

#include <algorithm>
#include <cstring>

#include "bmp_format.h"

namespace glomph {

// Hands the engines one stored row at a time, from a stream or from a block in memory. The two
// builders fix width and stride, and std::visit then picks the fetch overload for the source held.
// The file source keeps a running position and so depends on rows being asked for in order, while
// the memory source works each start out from k.
FileRowSource file_row_source(std::FILE* input, const BmpHeaderBlock& header) {
    const std::uint16_t input_width = row_width(header.info.bmiHeader);
    return FileRowSource{input_stream(input, header), header.file.bfOffBits, input_width,
                         row_stride(input_width)};
}

MemoryRowSource memory_row_source(const std::uint8_t* block, std::uint32_t block_size,
                                  std::uint16_t input_width) {
    return MemoryRowSource{block, block_size, input_width, row_stride(input_width)};
}

namespace {

// The row number is unused: the position moves on one stride per call, even after a failed read,
// and wraps at 32 bits.
bool fetch(FileRowSource& source, std::uint32_t, std::uint8_t* destination) {
    const bool reached = read_at(source.stream, source.position, destination, source.input_width);
    source.position += source.input_stride;
    return reached;
}

bool fetch(MemoryRowSource& source, std::uint32_t k, std::uint8_t* destination) {
    const std::uint64_t start = std::uint64_t{k} * source.input_stride;
    std::size_t got = 0;
    // With width 6, stride 8 and a block of 20 bytes, row 2 starts at 16, copies 4 bytes and gets
    // 2 zeros.
    if (start < source.block_size) {
        got = std::min<std::uint64_t>(source.input_width, source.block_size - start);
        std::memcpy(destination, source.block + start, got);
    }
    std::memset(destination + got, 0, source.input_width - got);
    return true;
}

}  // namespace

std::uint16_t row_source_width(const RowSource& source) {
    return std::visit([](const auto& s) { return s.input_width; }, source);
}

bool fetch_row(RowSource& source, std::uint32_t k, std::uint8_t* destination) {
    return std::visit([&](auto& s) { return fetch(s, k, destination); }, source);
}

}  // namespace glomph
