// SPDX-License-Identifier: GPL-3.0-or-later
// Where the writers put an output's bytes: a stream the caller keeps, a
// callback, or a growing buffer in memory. A writer never flushes or closes
// what it writes to; whoever opened it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace glomph {

struct ByteWriter {
    // 0 when all `size` bytes were taken, else the reason: an errno value,
    // EIO when there is none.
    int (*write)(void* context, const void* bytes, std::size_t size) = nullptr;
    void* context = nullptr;
};

// Writes to `file` with fwrite, from where it stands.
ByteWriter file_writer(std::FILE* file);

// Appends to `bytes`; ENOMEM when it cannot grow.
ByteWriter buffer_writer(std::vector<std::uint8_t>& bytes);

}  // namespace glomph
