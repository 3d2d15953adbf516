// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an input bitmap's stream: opening it by name, and reading bytes
// at a position counted from the start of the file, whatever kind of stream
// it is.
//
// A regular file (or an in-memory stream) is positioned by a seek. A pipe,
// a FIFO or a terminal cannot seek, but its bytes arrive in file order, and
// the rows a picture's header describes lie ahead of what has been read, so
// they are reached by reading forward and discarding what lies between.
// The header block itself has been read already: bytes before offset 1078
// are served from it. Only a position that lies behind what the stream has
// already given (a 32-bit row position that wraps back) cannot be reached;
// that is reported, never read as zeros. Bytes past the end of the file
// read as 0, whichever way it is reached.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bmp_format.h"

namespace glomph {

// Opens `name` for reading as raw bytes. A directory, which the system
// opens but cannot read, is refused as a file that cannot be opened: null,
// with errno EISDIR.
std::FILE* open_input_file(const char* name);

// An input stream from which the header block's two records have just been
// read (14 bytes, then 1064), and what reading at a position needs to know.
struct InputStream {
    static constexpr std::uint64_t position_unknown = ~std::uint64_t{0};
    std::FILE* input;
    const BITMAPFILEHEADER* file_header;  // the header block as read: offsets 0 to 13
    const BITMAPINFO* info;               // offsets 14 to 1077
    bool seekable;
    bool at_end;  // the stream has ended (at stream_position, or inside the header block)
    std::uint64_t stream_position;  // where the stream stands, or position_unknown
};

// The records must stay in place while the stream is read through it.
InputStream input_stream(std::FILE* input, const BITMAPFILEHEADER& file_header, const BITMAPINFO& info);
InputStream input_stream(std::FILE* input, const BmpHeaderBlock& header);

// Puts the `count` bytes at `position` into `destination`, those past the
// end of the file as 0. Gives false when the position lies behind what a
// stream that cannot seek has already given: the destination is then zero.
bool read_at(InputStream& stream, std::uint64_t position, std::uint8_t* destination, std::size_t count);

}  // namespace glomph
