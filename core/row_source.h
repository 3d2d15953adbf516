// Where an engine's input rows come from: a file (the console programs) or
// the windowed program's picture block. fetch_row puts the input_width
// palette indices of stored row k into the destination.
#pragma once

#include <cstdint>
#include <cstdio>
#include <variant>

#include "bmp_format.h"

// Stored row k is read from bfOffBits + k * input_stride: a 32-bit running
// position that starts at bfOffBits and grows by input_stride after each row.
// Bytes that the file does not hold (rows cut short) read as 0. The stream
// is moved only when it does not already stand at the row: consecutive rows
// of a file whose rows have no fill bytes cost no seek.
struct FileRowSource {
    static constexpr std::uint64_t position_unknown = ~std::uint64_t{0};
    std::FILE* input;
    std::uint32_t position;  // where the next row starts
    std::uint16_t input_width;
    std::uint16_t input_stride;
    std::uint64_t stream_position;  // where the stream stands, or position_unknown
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

FileRowSource file_row_source(std::FILE* input, std::uint32_t bfOffBits, std::uint16_t input_width);
// The rows an input's header block describes: from bfOffBits, row_width pixels each.
FileRowSource file_row_source(std::FILE* input, const BmpHeaderBlock& header);
MemoryRowSource memory_row_source(const std::uint8_t* block, std::uint32_t block_size,
                                  std::uint16_t input_width);

// The number of indices fetch_row puts into its destination.
std::uint16_t row_source_width(const RowSource& source);

// Rows are asked for in increasing order, each once.
void fetch_row(RowSource& source, std::uint32_t k, std::uint8_t* destination);
