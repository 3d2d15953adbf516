// One input file read front to back, never seeking, so that a pipe or FIFO
// reads as well as a regular file. Bytes already looked at (the format's
// magic, a bitmap's header region) can be handed back to be read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct InputStream {
    std::FILE* file = nullptr;
    std::uint64_t bytes_read = 0;  // taken from the file so far
    // Bytes handed back, read again before the file's next bytes.
    const std::uint8_t* again = nullptr;
    std::size_t again_size = 0;
    char buffer[64 * 1024];

    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();
};

// Opens `name` for reading. A directory, or anything that cannot be opened,
// gives false and the reason in `error`.
bool open_input(InputStream& stream, const std::string& name, std::string& error);

// Reads up to `size` bytes; gives the number read (less only at the end of
// the file or on a read error).
std::size_t read_bytes(InputStream& stream, void* destination, std::size_t size);

// Reads and drops `size` bytes; gives false when the file ends first.
bool skip_bytes(InputStream& stream, std::uint64_t size);

// Whether the last short read came from a read error rather than the end.
bool read_failed(const InputStream& stream);
