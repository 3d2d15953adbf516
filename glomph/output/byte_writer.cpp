// SPDX-License-Identifier: GPL-3.0-or-later
// The writers' destinations.
#include "byte_writer.h"

#include <cerrno>
#include <new>
#include <stdexcept>

namespace glomph {

namespace {

int write_file(void* context, const void* bytes, std::size_t size) {
    // Cleared first, so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    // A short count is a failure even though some bytes may already have been taken.
    if (std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size) return 0;
    return errno != 0 ? errno : EIO;
}

int write_buffer(void* context, const void* bytes, std::size_t size) {
    auto& buffer = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // Exceptions become a code here, since callers look only at the returned number.
    try {
        buffer.insert(buffer.end(), first, first + size);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::length_error&) {
        return ENOMEM;
    }
    return 0;
}

}  // namespace

ByteWriter file_writer(std::FILE* file) { return ByteWriter{write_file, file}; }

// Keeps the vector's address, so `bytes` must outlive the writer.
ByteWriter buffer_writer(std::vector<std::uint8_t>& bytes) { return ByteWriter{write_buffer, &bytes}; }

}  // namespace glomph
