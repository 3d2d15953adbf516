// SPDX-License-Identifier: GPL-3.0-or-later
// A big zlib stream deflated in pieces on several cores. libdeflate deflates
// a whole buffer into a raw stream whose last block is marked final; each
// piece but the last is deflated on its own, its final block found by
// walking its blocks and unmarked, and an empty stored block (which ends
// on a byte boundary) closes it, so that the pieces join into one stream
// that any inflater reads whole. The pieces are fixed by the size alone,
// so the bytes are the same however many threads deflate them. A piece
// starts with no history: on a screen shot's rows that costs a tenth to
// half a percent of the output at 256 KiB a piece, a quarter as much at
// the 512 KiB a piece holds at least.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "large_area.h"
#include "png_format.h"
#include "task_hook.h"

namespace glomph {

// Where a raw deflate stream's final block starts and where the stream
// ends, in bits from the first byte's lowest bit.
struct DeflateEnd {
    std::size_t final_block = 0;
    std::size_t end = 0;
};

// The ends of the raw deflate stream in `stream`; none when its blocks are
// not well formed or it runs past `size` bytes.
std::optional<DeflateEnd> deflate_end(const std::uint8_t* stream, std::size_t size);

// The data to deflate: `rows` rows of `row_bytes`, made on demand by
// fill(context, first, count, out), which writes rows first ..
// first + count - 1 into `out` and may throw std::bad_alloc. Rows are made
// piece by piece where the data is deflated in pieces, so that the whole
// of them is never held at once.
struct DeflateRows {
    void (*fill)(const void* context, std::size_t first, std::size_t count, std::uint8_t* out) = nullptr;
    const void* context = nullptr;
    std::size_t rows = 0;
    std::size_t row_bytes = 0;
};

// The rows as a zlib stream at libdeflate's `level`, in
// deflate_piece_count() pieces (png_format.h) made and deflated by up to
// deflate_workers() tasks run through `tasks`; one piece gives exactly
// libdeflate's zlib stream of the whole. Throws std::bad_alloc when memory
// runs out; false when the hook broke its promise.
bool zlib_stream_of_rows(const DeflateRows& rows, int level, const TaskHook& tasks, AreaBytes& stream);

// The same for bytes in memory, in one piece.
AreaBytes zlib_stream(const std::uint8_t* data, std::size_t size, int level);

}  // namespace glomph
