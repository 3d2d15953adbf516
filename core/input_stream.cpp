// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an input by name, and reading at a position by seeking or by
// reading forward (input_stream.h).
#include "input_stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

namespace glomph {

// Positions go through fseeko and ftello, whose off_t holds 64 bits where
// long holds only 32 (WebAssembly, 32-bit systems built with 64-bit file offsets).
static_assert(std::numeric_limits<off_t>::max() >= 2 * std::uint64_t{UINT32_MAX},
              "every row position is a seek offset");

std::FILE* open_input_file(const char* name) {
    std::FILE* input = std::fopen(name, "rb");
    if (input == nullptr) return nullptr;
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        std::fclose(input);
        errno = EISDIR;
        return nullptr;
    }
    return input;
}

InputStream input_stream(std::FILE* input, const BITMAPFILEHEADER& file_header, const BITMAPINFO& info) {
    const off_t at = ftello(input);
    const bool seekable = at >= 0;
    // A stream that cannot seek has given the header block (or ended inside
    // it, and then the block's missing bytes are 0 as the file's are).
    return InputStream{input,
                       &file_header,
                       &info,
                       seekable,
                       std::feof(input) != 0,
                       seekable ? static_cast<std::uint64_t>(at) : std::uint64_t{header_block_size}};
}

InputStream input_stream(std::FILE* input, const BmpHeaderBlock& header) {
    return input_stream(input, header.file, header.info);
}

namespace {

constexpr std::uint64_t file_header_size = sizeof(BITMAPFILEHEADER);

std::uint8_t header_byte(const InputStream& stream, std::uint64_t position) {
    if (position < file_header_size)
        return reinterpret_cast<const std::uint8_t*>(stream.file_header)[position];
    return reinterpret_cast<const std::uint8_t*>(stream.info)[position - file_header_size];
}

// Whether a seekable stream ends at or before `position`.
bool ends_by(std::FILE* input, std::uint64_t position) {
    if (fseeko(input, 0, SEEK_END) != 0) return false;
    const off_t length = ftello(input);
    return length >= 0 && static_cast<std::uint64_t>(length) <= position;
}

bool read_seeking(InputStream& stream, std::uint64_t position, std::uint8_t* destination,
                  std::size_t count) {
    bool at_position = stream.stream_position == position;
    if (!at_position) at_position = fseeko(stream.input, static_cast<off_t>(position), SEEK_SET) == 0;
    std::size_t got = 0;
    if (at_position) {
        got = std::fread(destination, 1, count, stream.input);
    } else if (!ends_by(stream.input, position)) {
        // A seek that fails inside the file: the bytes are there but cannot be had.
        std::memset(destination, 0, count);
        stream.stream_position = InputStream::position_unknown;
        return false;
    }
    std::memset(destination + got, 0, count - got);
    // After a short read the stream stands at the end of the file, not at
    // the position after these bytes.
    stream.stream_position =
        (at_position && got == count) ? position + got : InputStream::position_unknown;
    return true;
}

// Reads `count` bytes on from where the stream stands, those past its end as 0.
void read_on(InputStream& stream, std::uint8_t* destination, std::size_t count) {
    const std::size_t got = stream.at_end ? 0 : std::fread(destination, 1, count, stream.input);
    stream.stream_position += got;
    if (got < count) stream.at_end = true;
    std::memset(destination + got, 0, count - got);
}

bool read_forward(InputStream& stream, std::uint64_t position, std::uint8_t* destination,
                  std::size_t count) {
    std::size_t done = 0;
    for (; done < count && position + done < header_block_size; ++done) {
        destination[done] = header_byte(stream, position + done);
    }
    if (done == count) return true;
    const std::uint64_t from = position + done;
    if (from < stream.stream_position) {
        std::memset(destination, 0, count);
        return false;
    }
    std::uint8_t discarded[512];
    while (!stream.at_end && stream.stream_position < from) {
        const std::uint64_t between = from - stream.stream_position;
        read_on(stream, discarded,
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof discarded, between)));
    }
    if (stream.at_end) {
        std::memset(destination + done, 0, count - done);
        return true;
    }
    read_on(stream, destination + done, count - done);
    return true;
}

}  // namespace

bool read_at(InputStream& stream, std::uint64_t position, std::uint8_t* destination, std::size_t count) {
    return stream.seekable ? read_seeking(stream, position, destination, count)
                           : read_forward(stream, position, destination, count);
}

}  // namespace glomph
