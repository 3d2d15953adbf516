// SPDX-License-Identifier: GPL-3.0-or-later
// One picture file read front to back, never seeking, so that a pipe or
// FIFO reads as well as a regular file (the core's InputStream reads a
// bitmap at positions after its fixed header block; glomph's inputs have
// headers of any size and PNG has none of that kind). Bytes already looked
// at (the format's magic, a bitmap's header region) can be handed back to be
// read again. The bytes come from a stream the library's caller opened and
// keeps, or from the caller's reader (a span of memory, a callback): the
// library opens and closes no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace glomph {

// Bytes from elsewhere than a file of the stream's own.
struct ByteReader {
    // The bytes put into `destination` (0 at the end of the input), or -1
    // on an error.
    std::ptrdiff_t (*read)(void* context, void* destination, std::size_t size) = nullptr;
    void* context = nullptr;
};

// A span of memory read front to back.
struct MemoryBytes {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};
ByteReader memory_reader(MemoryBytes& memory);

struct PictureStream {
    std::FILE* file = nullptr;  // the caller's, never closed here
    ByteReader reader;          // read when there is no file
    bool reader_failed = false;
    std::uint64_t bytes_read = 0;  // taken from the file so far
    // A regular file's length, which bounds what its header may claim;
    // unknown for a pipe or FIFO, which only the size limits bound.
    std::optional<std::uint64_t> file_size;
    int read_error = 0;  // errno of the first read that failed, or 0
    // Bytes handed back, read again before the file's next bytes.
    const std::uint8_t* again = nullptr;
    std::size_t again_size = 0;

    PictureStream() = default;
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;
};

// Reads `file`, which the caller opened and keeps, from where it stands;
// what is left of a regular file from there is its length.
void read_kept_file(PictureStream& stream, std::FILE* file);

// Reads up to `size` bytes; gives the number read (less only at the end of
// the file or on a read error).
std::size_t read_bytes(PictureStream& stream, void* destination, std::size_t size);

// Reads and drops `size` bytes; gives false when the file ends first.
bool skip_bytes(PictureStream& stream, std::uint64_t size);

// Whether the last short read came from a read error rather than the end.
bool read_failed(const PictureStream& stream);

// What the failed read's error says ("Is a directory" for standard input
// on a folder, say).
const char* read_error_text(const PictureStream& stream);

}  // namespace glomph
