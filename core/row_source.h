// SPDX-License-Identifier: GPL-3.0-or-later
// Where an engine's input rows come from: a file (the console programs) or
// the windowed program's picture block. fetch_row puts the input_width
// palette indices of stored row k into the destination.
#pragma once

#include <cstdint>
#include <cstdio>
#include <variant>

#include "bmp_format.h"
#include "input_stream.h"

namespace glomph {

// Stored row k is read from bfOffBits + k * input_stride: a 32-bit running
// position that starts at bfOffBits and grows by input_stride after each row.
// Bytes that the file does not hold (rows cut short) read as 0. A stream
// that cannot seek is read forward (input_stream.h); a row behind what it
// has already given cannot be fetched.
struct FileRowSource {
    InputStream stream;
    std::uint32_t position;  // where the next row starts
    std::uint16_t input_width;
    std::uint16_t input_stride;
};

// Stored row k begins at byte k * input_stride of one flat block. Rows that
// would reach past block_size read as 0.
struct MemoryRowSource {
    const std::uint8_t* block;
    std::uint32_t block_size;
    std::uint16_t input_width;
    std::uint16_t input_stride;
};

using RowSource = std::variant<FileRowSource, MemoryRowSource>;

// The rows an input's header block describes: from bfOffBits, row_width
// pixels each. The block must just have been read from the stream, and stay
// in place while rows are fetched.
FileRowSource file_row_source(std::FILE* input, const BmpHeaderBlock& header);
MemoryRowSource memory_row_source(const std::uint8_t* block, std::uint32_t block_size,
                                  std::uint16_t input_width);

// The number of indices fetch_row puts into its destination.
std::uint16_t row_source_width(const RowSource& source);

// Rows are asked for in increasing order, each once. Gives false when the
// row cannot be reached; the destination is then zero.
bool fetch_row(RowSource& source, std::uint32_t k, std::uint8_t* destination);

}  // namespace glomph
