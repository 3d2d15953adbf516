// Fetching stored rows from a file or from the windowed program's block.
#include "row_source.h"

#include <algorithm>
#include <cstring>

#include "bmp_format.h"

FileRowSource file_row_source(std::FILE* input, std::uint32_t bfOffBits, std::uint16_t input_width) {
    return FileRowSource{input, bfOffBits, input_width,
                         row_stride(input_width)};
}

MemoryRowSource memory_row_source(const std::uint8_t* block, std::uint32_t block_size,
                                  std::uint16_t input_width) {
    return MemoryRowSource{block, block_size, input_width,
                           row_stride(input_width)};
}

namespace {

void fetch(FileRowSource& source, std::uint32_t, std::uint8_t* destination) {
    std::size_t got = 0;
    // A position past what fseek takes as a long on this system cannot be;
    // a failed seek reads the row as zeros rather than the wrong bytes.
    if (std::fseek(source.input, static_cast<long>(source.position), SEEK_SET) == 0) {
        got = std::fread(destination, 1, source.input_width, source.input);
    }
    std::memset(destination + got, 0, source.input_width - got);
    source.position += source.input_stride;
}

void fetch(MemoryRowSource& source, std::uint32_t k, std::uint8_t* destination) {
    const std::uint64_t start = std::uint64_t{k} * source.input_stride;
    std::size_t got = 0;
    if (start < source.block_size) {
        got = std::min<std::uint64_t>(source.input_width, source.block_size - start);
        std::memcpy(destination, source.block + start, got);
    }
    std::memset(destination + got, 0, source.input_width - got);
}

}  // namespace

void fetch_row(RowSource& source, std::uint32_t k, std::uint8_t* destination) {
    std::visit([&](auto& s) { fetch(s, k, destination); }, source);
}
