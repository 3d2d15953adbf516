// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the walk over a deflate stream's blocks that joins the
// PNG writer's pieces: on any bytes it stays within them, and where zlib
// (which, unlike libdeflate, refuses every malformed code) inflates the
// bytes as one whole raw stream, the walk ends where zlib stopped reading,
// at a final block's header.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "deflate_pieces.h"

namespace {

// The bytes zlib reads of a whole raw deflate stream; none when it is not one.
std::optional<std::size_t> zlib_stream_length(const std::vector<std::uint8_t>& stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(1 << 16);
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && z.avail_out != 0) break;  // the input ran out
        if (result == Z_BUF_ERROR) result = Z_OK;
    }
    const std::size_t read = stream.size() - z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly `size` bytes, so that AddressSanitizer sees a read past them.
    const std::vector<std::uint8_t> stream(data, data + size);
    const std::optional<glomph::DeflateEnd> end = glomph::deflate_end(stream.data(), stream.size());
    if (const std::optional<std::size_t> read = zlib_stream_length(stream)) {
        if (!end || (end->end + 7) / 8 != *read || end->final_block >= end->end ||
            (stream[end->final_block / 8] >> (end->final_block % 8) & 1) == 0)
            std::abort();
    }
    return 0;
}
