// Fetching stored rows from a file or from the windowed program's block.
#include "row_source.h"

#include <algorithm>
#include <cstring>

#include "bmp_format.h"

FileRowSource file_row_source(std::FILE* input, std::uint32_t bfOffBits, std::uint16_t input_width) {
    return FileRowSource{input, bfOffBits, input_width, row_stride(input_width),
                         FileRowSource::position_unknown};
}

FileRowSource file_row_source(std::FILE* input, const BmpHeaderBlock& header) {
    return file_row_source(input, header.file.bfOffBits, row_width(header.info.bmiHeader));
}

MemoryRowSource memory_row_source(const std::uint8_t* block, std::uint32_t block_size,
                                  std::uint16_t input_width) {
    return MemoryRowSource{block, block_size, input_width,
                           row_stride(input_width)};
}

namespace {

void fetch(FileRowSource& source, std::uint32_t, std::uint8_t* destination) {
    std::size_t got = 0;
    bool at_row = source.stream_position == source.position;
    if (!at_row) {
        at_row = std::fseek(source.input, static_cast<long>(source.position), SEEK_SET) == 0;
    }
    if (at_row) got = std::fread(destination, 1, source.input_width, source.input);
    std::memset(destination + got, 0, source.input_width - got);
    // After a short read the stream stands at the end of the file, not at
    // the next row.
    source.stream_position = (at_row && got == source.input_width) ? std::uint64_t{source.position} + got
                                                                 : FileRowSource::position_unknown;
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

std::uint16_t row_source_width(const RowSource& source) {
    return std::visit([](const auto& s) { return s.input_width; }, source);
}

void fetch_row(RowSource& source, std::uint32_t k, std::uint8_t* destination) {
    std::visit([&](auto& s) { fetch(s, k, destination); }, source);
}
