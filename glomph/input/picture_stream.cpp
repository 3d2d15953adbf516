// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a picture file front to back.
#include "picture_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace glomph {

// Gives the decoders one front-to-back run of bytes: first those handed back in `again`, then the
// caller's FILE, or the caller's reader when there is no FILE. Bytes are taken only in read_bytes,
// and skip_bytes goes through it, so both keep the count and the error state in PictureStream in
// step. A short read does not tell its cause; read_failed and read_error_text, asked afterwards,
// do.
void read_kept_file(PictureStream& stream, std::FILE* file) {
    stream.file = file;
    struct stat status {};
    const off_t at = ftello(file);
    // A file already read part-way counts only what remains: 1000 bytes standing at 200 give 800.
    // A pipe or a failed ftello (-1) leaves file_size unset.
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && at >= 0 && at <= status.st_size)
        stream.file_size = static_cast<std::uint64_t>(status.st_size - at);
}

std::size_t read_bytes(PictureStream& stream, void* destination, std::size_t size) {
    if (size == 0) return 0;  // a row of no pixels, with no buffer behind it
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    // These bytes are not added to bytes_read, which counts only what the file or reader supplies.
    if (stream.again_size > 0) {
        done = size < stream.again_size ? size : stream.again_size;
        std::memcpy(out, stream.again, done);
        stream.again += done;
        stream.again_size -= done;
    }
    if (done < size && stream.file != nullptr) {
        // fread need not set errno, so a stale value is cleared first; if it stays 0, EIO is
        // recorded.
        errno = 0;
        const std::size_t got = std::fread(out + done, 1, size - done, stream.file);
        if (got < size - done && std::ferror(stream.file) && stream.read_error == 0)
            stream.read_error = errno != 0 ? errno : EIO;
        stream.bytes_read += got;
        done += got;
    }
    // A reader may give less than asked before its end, so it is called until the request is
    // filled or it gives 0.
    while (done < size && stream.file == nullptr && stream.reader.read != nullptr && !stream.reader_failed) {
        const std::ptrdiff_t got = stream.reader.read(stream.reader.context, out + done, size - done);
        if (got <= 0 || static_cast<std::size_t>(got) > size - done) {
            // A reader that gives more than it was asked for is as broken as one that fails.
            stream.reader_failed = got != 0;
            if (stream.reader_failed && stream.read_error == 0) stream.read_error = EIO;
            break;
        }
        stream.bytes_read += static_cast<std::size_t>(got);
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool skip_bytes(PictureStream& stream, std::uint64_t size) {
    std::uint8_t sink[4096];
    while (size > 0) {
        const std::size_t part = size < sizeof sink ? static_cast<std::size_t>(size) : sizeof sink;
        if (read_bytes(stream, sink, part) != part) return false;
        size -= part;
    }
    return true;
}

bool read_failed(const PictureStream& stream) {
    return stream.reader_failed || (stream.file != nullptr && std::ferror(stream.file) != 0);
}

const char* read_error_text(const PictureStream& stream) {
    return std::strerror(stream.read_error != 0 ? stream.read_error : EIO);
}

namespace {

std::ptrdiff_t read_memory(void* context, void* destination, std::size_t size) {
    auto& memory = *static_cast<MemoryBytes*>(context);
    // Cannot wrap while position starts within size, since each read advances it by at most
    // `left`.
    const std::size_t left = memory.size - memory.position;
    const std::size_t given = size < left ? size : left;
    if (given > 0) std::memcpy(destination, memory.bytes + memory.position, given);
    memory.position += given;
    return static_cast<std::ptrdiff_t>(given);
}

}  // namespace

// The reader keeps a pointer to `memory`, which must outlive it.
ByteReader memory_reader(MemoryBytes& memory) { return ByteReader{read_memory, &memory}; }

}  // namespace glomph
